/*
 * Writes the pan-scan list as a text file of fixed-width lines and reads such a file back into the
 * list, with offsets held to the range for the input's width. Loading empties the list first, then
 * reads three integers per position until the input ends, a field fails or the capacity is
 * reached; any failure empties the list again. The two guirun wrappers take the name from the
 * paths and put the report's texts on the info line.
 */
#include "frontend/preview/psfiles.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "frontend/shell/guistate.h"

namespace ostrel {

namespace {

constexpr std::size_t maxbytes = 4u << 20;  // room for many times 6400 lines

void emptylist(panscanlist& list) {
  list.count = 0;
  std::fill(list.frame.begin(), list.frame.begin() + panscanlist::capacity, 0);
  std::fill(list.offset.begin(), list.offset.begin() + panscanlist::capacity, 0);
}

}  // namespace

offsetrange psfilerange(int width) {
  if (width == 720) return {-1440, 1440};
  if (width == 704) return {-1312, 1312};
  // Other widths get the whole int16_t range, which is all the per-frame table can hold.
  return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
}

filereport savepanscan(const std::string& name, const panscanlist& list) {
  // A count of 0 or less gives an empty report: no file and no text.
  if (list.count <= 0) return {};
  std::string bytes;
  for (std::size_t k = 0; k < static_cast<std::size_t>(list.count); ++k)
    bytes += numfield(list.frame[k], 8) + numfield(list.offset[k], 8) + numfield(0, 3) + "\r\n";
  return savewhole(name, bytes, " panscan file written", " error opening panscan file", " error writing panscan file");
}

filereport loadpanscan(const std::string& name, panscanlist& list, int width) {
  filereport r;
  textlines lines;
  const textlines::status st = lines.load(name, maxbytes);
  // Returning before emptylist keeps the list as it was.
  if (st == textlines::status::missing) {
    r.say(" error reading panscan file, file not found");
    return r;
  }
  emptylist(list);
  const offsetrange bound = psfilerange(width);
  const linesource src = lines.source();
  // Any load status other than ok skips the loop and ends in the read error.
  bool ok = st == textlines::status::ok;
  bool over = false;  // positions beyond the list's capacity were left
  while (ok) {
    int32_t frame = 0, offset = 0, vertical = 0;
    int given = 0;
    const liststat s = listread(src, {&frame, &offset, &vertical}, &given);
    if (s == liststat::end) {
      // Reaching the end still fails when the lines were broken.
      ok = !lines.broken();
      break;
    }
    // A null or a slash leaves a field without a number.
    if (s == liststat::bad || given < 3) {
      ok = false;
      break;
    }
    // The check comes before the count is raised, so exactly capacity positions are kept.
    if (list.count == panscanlist::capacity) {
      over = true;
      break;
    }
    const auto k = static_cast<std::size_t>(list.count++);
    list.frame[k] = frame;
    // At width 704, an offset of 1500 is stored as 1312.
    list.offset[k] = std::clamp(offset, bound.low, bound.high);
  }
  if (!ok) {
    emptylist(list);
    r.say(" error reading panscan file");
    return r;
  }
  r.ok = true;
  r.say(" panscan file read");
  if (over) r.add(", WARNING, more than 6400 panscan positions detected, positions > 6400 skipped");
  return r;
}

void writepanscan(guirun& g) { shownotes(g, savepanscan(g.paths.psname, g.panscan)); }

void readpanscan(guirun& g) { shownotes(g, loadpanscan(g.paths.psname, g.panscan, g.video.width)); }

}  // namespace ostrel
