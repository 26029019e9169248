/*
 * Builds the text of the log's statistics report and turns a pass's problems into end-of-run
 * notes. headingblock and timelines give the lines that open and close a pass. passnotes,
 * mismatchnotes and ratenotes record problems through addnote. statsblock lists whatever
 * run.flags.endnotes holds when it is called, so notes must be added before it. writelog sends any
 * of these line sets to the log file.
 */
#include "encoder/passes/encreport.h"

#include <cmath>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/bitstream/bits.h"
#include "encoder/passes/streamcheck.h"
#include "platform/files.h"

namespace ostrel {

namespace {

// The blanks in front of every line of a heading block.
const std::string indent(14, ' ');

// A figure with its edit, without the blanks in front.
std::string ifig(int64_t v, int w) { return adjustl(fmti(v, w)); }
std::string ffig(double v, int w, int d) { return adjustl(fmtf(v, w, d)); }

// The eight rows of a matrix, eight entries of I4 each, in the order the matrix is kept; the
// columns line up.
void matrixrows(loglines& out, const qtable& m) {
  // Entry w[8 * r + c] is row r, column c, so row 1 begins with w[8]; each row is 8 x I4 = 32
  // characters.
  for (int r = 0; r < 8; ++r) {
    std::string row;
    for (int c = 0; c < 8; ++c) row += fmti(m.w[8 * r + c], 4);
    out.push_back(row);
  }
}

}  // namespace

// The dash line is as long as "| title |": for "encoding stats" (14 characters) that is 18 dashes
// after the 14 blanks.
loglines headingblock(const std::string& title) {
  const std::string mid = indent + "| " + title + " |";
  const std::string dash = indent + std::string(mid.size() - indent.size(), '-');
  return {"", dash, mid, dash, ""};
}

std::string timefigure(float secs) {
  // hh:mm:ss in characters 1..8, "(" in character 10, the seconds in 11..23 adjusted left
  // within them; then the whole adjusted left and trimmed.
  std::string line = hhmmss(roundhalf(secs)) + " (" + ffig(secs, 13, 2);
  // adjustl drops any blanks that hhmmss put in front, and the loop strips trailing blanks, so the
  // caller's " s)" follows the last digit of the seconds.
  line = adjustl(line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

loglines timelines(int passno, float passtime, int nframes) {
  const std::string no = std::to_string(passno);
  // A pass too short to measure shows 0.0 frames per second rather than a division by zero.
  const float fps = passtime > 0.0f ? static_cast<float>(nframes) / passtime : 0.0f;
  // The label blanks make the figures start in the same column as the other labels' figures.
  return {"pass " + no + " encoding time:            " + timefigure(passtime) + " s)",
          "fps:                             " + ffig(fps, 8, 1)};
}

// Both prefixes are 13 characters, so the note texts of warnings and errors start in the same
// column.
std::string notelogline(const endnote& n) { return (n.error ? "*** ERROR,   " : "*** WARNING, ") + n.text; }

void passnotes(encrun& run, int passno) {
  // Failed fetches are counted per pass in an atomic slot indexed by the pass number; a count of 0
  // adds no note.
  const int n = run.flags.fetchfails[static_cast<std::size_t>(passno)].load();
  if (n > 0)
    addnote(run, true,
            fmti(n, 8) + (n == 1 ? " frame" : " frames") + " the source could not deliver in pass " +
                std::to_string(passno) + " (\"Avisynth error in frame\" lines above)");
}

// A count of 0 adds no note. Small mismatches give a warning and large ones an error.
void mismatchnotes(encrun& run, const mismatches& mm) {
  if (mm.small >= 1)
    addnote(run, false, fmti(mm.small, 8) + " frames found with small mismatch errors");
  if (mm.large >= 1)
    addnote(run, true, fmti(mm.large, 8) + " frames found with large mismatch errors");
}

// The block runs in this order: heading, mismatch lines, the run's notes (then a blank line if
// there were any), the matrices, the counts, the bitrates, the stream size, the mean quantiser and
// the two times.
loglines statsblock(const encrun& run, const mismatches& mm, double cpusecs, float elapsed) {
  const passcount& c = run.count;
  const encparams& ep = run.params;
  const encflags& ef = run.flags;
  loglines out = headingblock("encoding stats");
  if (mm.small >= 1)
    out.push_back("*** WARNING, " + fmti(mm.small, 8) + " frames found with small mismatch errors");
  if (mm.large >= 1)
    out.push_back("*** ERROR,   " + fmti(mm.large, 8) + " frames found with large mismatch errors");
  for (const endnote& n : ef.endnotes) out.push_back(notelogline(n));
  if (mm.small >= 1 || mm.large >= 1 || !ef.endnotes.empty()) out.emplace_back();

  // The matrices are printed entry by entry only when adaptmat is off and lumgain is exactly 0.
  // Otherwise two "adapted" lines stand in their place.
  if (!ef.adaptmat && ep.lumgain == 0) {
    out.emplace_back();
    out.emplace_back("intra matrix used");
    matrixrows(out, run.mats.intra);
    out.emplace_back();
    out.emplace_back("non-intra matrix used");
    matrixrows(out, run.mats.inter);
    out.emplace_back();
  } else {
    out.insert(out.end(), {"", "adapted intra matrix used", "adapted non-intra matrix used", ""});
  }

  // Every average is over the frames to encode, never 0 after the set-up.
  const double frames = ep.nframes > 0 ? ep.nframes : 1;
  out.push_back("nr. of gops:          " + ifig(c.gops, 8));
  out.push_back("nr. of frames:        " + ifig(ep.nframes, 8));
  out.push_back("nr. of I-frames:      " + ifig(c.icount, 8));
  out.push_back("nr. of P-frames:      " + ifig(c.pcount, 8));
  out.push_back("nr. of B-frames:      " + ifig(c.bcount, 8));
  // The total bits times fps over 1000 per frame gives kb/s. For example, 90,000,000 bits at 25
  // fps over 1500 frames gives 1500.
  const double avg = std::round(static_cast<double>(c.sumbits) * ef.fps / (1000.0 * frames));
  out.push_back("average bitrate:      " + ifig(static_cast<int64_t>(avg), 12));
  // With no GOP coded the minimum shows 0 rather than whatever minbitrate starts at. Integer
  // division truncates to kb/s.
  out.push_back("minimum bitrate:      " + ifig(c.gops > 0 ? c.minbitrate / 1000 : 0, 12));
  out.push_back("maximum bitrate:      " + ifig(c.maxbitrate / 1000, 12));
  out.emplace_back();
  out.push_back("bytes in bitstream:   " + ifig(run.m2v.streambits / 8, 12));
  out.push_back("bits in bitstream:    " + ifig(run.m2v.streambits, 12));
  out.emplace_back();
  // qsum adds one quantiser per coded picture, so this is the mean per picture.
  out.push_back("average Quantizer:    " + ffig(c.qsum / frames, 8, 3));
  out.emplace_back();
  // The CPU time since the mark cpustart was taken.
  out.push_back("total CPU time:       " + timefigure(static_cast<float>(cpusecs - ef.cpustart)) + " s)");
  out.push_back("total elapsed time:   " + timefigure(elapsed) + " s)");
  return out;
}

loglines ratewarnings(const encrun& run) {
  const encparams& ep = run.params;
  const encflags& ef = run.flags;
  double holds;  // the largest miss of the mode, as a fraction of the requested average
  if (ef.vbr1p)
    holds = 0.15;
  else if (ep.passes == 2 && ep.passno == 2)
    holds = 0.10;
  else
    return {};
  // With no positive requested rate there is nothing to compare against.
  if (ep.bitrate <= 0) return {};
  const double frames = ep.nframes > 0 ? ep.nframes : 1;
  const auto got = static_cast<int64_t>(std::round(static_cast<double>(run.count.sumbits) * ef.fps / (1000.0 * frames)));
  // The requested bits per second, rounded to kb/s; 3,000,000 gives 3000.
  const int64_t want = std::lround(ep.bitrate / 1000.0);
  const double miss = (static_cast<double>(got) - want) / static_cast<double>(want);
  // A miss exactly equal to the tolerance gives no line. For example, got 1722 and want 3000 gives
  // -0.426, which is beyond 0.10 and shows as "42.6 % below".
  if (!(std::abs(miss) > holds)) return {};
  return {"*** WARNING, average bitrate " + ifig(got, 12) + " kb/s is " + ffig(std::abs(miss) * 100.0, 8, 1) +
          (miss < 0 ? " % below" : " % above") + " the requested " + ifig(want, 12) + " kb/s"};
}

void ratenotes(encrun& run) {
  constexpr std::string_view prefix = "*** WARNING, ";
  for (const std::string& line : ratewarnings(run)) {
    // The note holds the text without its 13-character prefix, which notelogline puts back.
    addnote(run, false, line.substr(prefix.size()));
    // Dropping "*** " leaves " WARNING, ..." on the window's information line, and only in a
    // dialog run that has a window.
    if (run.job.dialogrun && run.job.dlg) run.job.dlg->settext(ctl_infoline, " " + line.substr(4));
  }
}

bool writelog(encrun& run, const loglines& lines) {
  file& log = run.files[encunit::log];
  // Lines before a failed write stay written.
  for (const std::string& l : lines)
    if (!log.writeline(l)) return false;
  return true;
}

}  // namespace ostrel
