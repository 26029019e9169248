/*
 * Reads and writes chapter files. loadchapters loads the whole file into textlines, and chapreader
 * picks one of three parsers from the first line and collects frames into a vector. Only on
 * success are the frames copied into the list, sorted and cut at nframes. savechapters builds the
 * whole text in memory and hands it to savewhole. The two guirun wrappers send the report to the
 * info line.
 */
#include "frontend/preview/chapfiles.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "frontend/shell/guistate.h"

namespace ostrel {

namespace {

constexpr std::size_t firstcols = 80;          // columns of the first line that count
constexpr std::size_t maxbytes = 64u << 20;    // far more than 640000 chapters of any form take
constexpr int skipfrom = chaplist::capacity;   // an XML frame from here on is passed over
constexpr std::string_view framenumtag = "<framenum>";
constexpr std::string_view overlimit = " more than 640000 chapters detected, chapters > 640000 skipped";

// Reads the frames of one file. False on a read error.
class chapreader {
 public:
  chapreader(textlines& lines, filereport& r) : lines_(lines), r_(r) {}

  bool run(std::vector<int32_t>& frames) {
    std::string first;
    // A file with no line at all fails here as a read error.
    if (!lines_.next(first, firstcols)) return false;
    std::string low = first;
    // Only the lowercased copy is matched, so the prefix test ignores case while `first` keeps its
    // text for the parsers.
    lowcase(low);
    if (low.starts_with("<?xml")) return xml(frames);
    if (low.starts_with("*chapter")) return counted(first, frames);
    return plain(first, frames);
  }

 private:
  // One more frame, unless the list is full: then the over-limit text, and the rest of the file
  // is left alone. False when no more are taken.
  bool store(std::vector<int32_t>& frames, int32_t frame) {
    // The over-limit note is said once: false makes each caller stop reading and return success.
    if (frames.size() >= static_cast<std::size_t>(chaplist::capacity)) {
      r_.say(std::string(overlimit));
      return false;
    }
    frames.push_back(frame);
    return true;
  }

  bool xml(std::vector<int32_t>& frames) {
    std::string line;
    while (lines_.next(line, textlines::linelen)) {
      // The line's first item runs from its first non-blank to a blank, comma or slash.
      const std::size_t b = line.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      const std::string_view rest = std::string_view(line).substr(b);
      const std::string_view item = rest.substr(0, rest.find_first_of(" \t,/"));
      if (!item.starts_with(framenumtag)) continue;
      // The number ends at the last '<' among the ten characters after the tag.
      const std::string_view after = item.substr(framenumtag.size(), 10);
      const std::size_t lt = after.rfind('<');
      // Items end at a slash, so "<framenum>1234</framenum>" leaves "1234<" after the tag, and lt
      // is 4. A missing '<', or one right after the tag, means there is no number.
      if (lt == std::string_view::npos || lt == 0) return false;
      int32_t frame = 0;
      int given = 0;
      if (listread(after.substr(0, lt), {&frame}, &given) != liststat::ok || given == 0) return false;
      // Skipped frames do not count toward the list's capacity.
      if (frame >= skipfrom) continue;
      if (!store(frames, frame)) return true;
    }
    return true;
  }

  bool counted(std::string_view first, std::vector<int32_t>& frames) {
    int32_t count = 0;
    int given = 0;
    // The count starts in column 9: "*CHAPTER          3" leaves "          3", so the count is 3.
    const std::string_view field = first.size() > 8 ? first.substr(8) : std::string_view();
    if (listread(field, {&count}, &given) != liststat::ok || given == 0) return false;
    if (count > chaplist::capacity) {
      r_.say(std::string(overlimit));
      count = chaplist::capacity;
    }
    // A negative count is read as an empty list, not as an error.
    count = std::max(count, 0);
    if (count == 0) return true;
    // Checked before assign, so an oversized count fails without allocating that many entries.
    if (static_cast<std::size_t>(count) > lines_.remaining() / 2 + 1) return false;  // cannot hold them
    frames.assign(static_cast<std::size_t>(count), 0);
    std::vector<listitem> items;
    items.reserve(frames.size());
    // The items point into frames, which assign has already sized and which does not grow
    // afterwards.
    for (int32_t& f : frames) items.emplace_back(&f);
    // Fewer numbers than the count is a read error.
    return listread(lines_.source(), items, &given) == liststat::ok && given == count;
  }

  bool plain(std::string_view first, std::vector<int32_t>& frames) {
    int32_t frame = 0;
    int given = 0;
    if (listread(first, {&frame}, &given) != liststat::ok || given == 0) return false;
    frames.push_back(frame);
    const linesource src = lines_.source();
    for (;;) {
      switch (listread(src, {&frame}, &given)) {
        // Running out of input succeeds only if the line reader found no broken line.
        case liststat::end: return !lines_.broken();
        case liststat::bad: return false;
        case liststat::ok: break;
      }
      if (given == 0) return false;  // a null or a slash is no number
      if (!store(frames, frame)) return true;
    }
  }

  textlines& lines_;
  filereport& r_;
};

}  // namespace

filereport savechapters(const std::string& name, const chaplist& list) {
  // An empty list yields the default report: no file is written and no text is given.
  if (list.count <= 0) return {};
  // "*CHAPTER" and ten blanks fill 18 columns, so count 3 writes "*CHAPTER          3".
  std::string bytes = "*CHAPTER" + std::string(10, ' ') + std::to_string(list.count) + "\r\n";
  for (int k = 0; k < list.count; ++k) bytes += std::to_string(list.frame[static_cast<std::size_t>(k)]) + "\r\n";
  return savewhole(name, bytes, " chapter file written", " error opening chapter file", " error writing chapter file");
}

filereport loadchapters(const std::string& name, chaplist& list, int nframes) {
  filereport r;
  textlines lines;
  const textlines::status st = lines.load(name, maxbytes);
  if (st == textlines::status::missing) {
    r.say(" error reading chapterfile, file not found");
    return r;
  }
  std::vector<int32_t> frames;
  if (st != textlines::status::ok || !chapreader(lines, r).run(frames)) {
    list.count = 0;
    std::fill(list.frame.begin(), list.frame.end(), 0);
    // Any over-limit note from the reader is dropped, leaving only the error text.
    r.notes.clear();
    r.say(" error reading chapterfile");
    return r;
  }
  r.ok = true;
  // Zeroed first, so every entry past the new count reads 0.
  std::fill(list.frame.begin(), list.frame.end(), 0);
  std::copy(frames.begin(), frames.end(), list.frame.begin());
  list.count = static_cast<int>(frames.size());
  r.say(" " + std::to_string(list.count) + " chapters successfully read");

  const auto first = list.frame.begin();
  std::sort(first, first + list.count);
  int dropped = 0;
  // After the sort, out-of-range frames sit at the end. With nframes 100, {5, 100, 150, 200} drops
  // two entries and keeps 100.
  while (list.count > 0 && list.frame[static_cast<std::size_t>(list.count - 1)] > nframes) {
    list.frame[static_cast<std::size_t>(--list.count)] = 0;
    ++dropped;
  }
  if (dropped > 0) r.add(", WARNING, " + std::to_string(dropped) + " chapters removed, out of range");
  return r;
}

// Saves the GUI's chapter list to its chapter file path.
void writechapters(guirun& g) { shownotes(g, savechapters(g.paths.chapname, g.chapters)); }

// Loads into the GUI's chapter list, trimmed to the opened input's frame count.
void readchapters(guirun& g) { shownotes(g, loadchapters(g.paths.chapname, g.chapters, g.state.nframes)); }

}  // namespace ostrel
