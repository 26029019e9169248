// The statistics report that the pass stages append to the log file: the heading block of a pass,
// its time lines, and the "encoding stats" block with the figures of the finished stream.
//
// Every figure is written with its fixed edit (common/edits.h), its leading blanks dropped, and
// follows its label; labels keep their trailing blanks so that the figures line up. A time figure
// reads "h:mm:ss (s.ss" (the `hhmmss` form, then the seconds with two decimals) and its line ends
// in " s)".
#pragma once

#include <string>
#include <vector>

#include "encoder/core/encrun.h"

namespace ostrel {

using loglines = std::vector<std::string>;

// A boxed heading: an empty line, a dash line, "              | <title> |", the dash line again,
// an empty line; the dash line is as long as the boxed title (14 blanks in front of both).
loglines headingblock(const std::string& title);

// The time figure of `secs` seconds: `hhmmss` of the rounded seconds, a blank, "(" and the seconds
// with the edit F13.2, all without leading blanks; the caller appends " s)".
std::string timefigure(float secs);

// The two time lines of pass `passno`: its time and the frames to encode per second of it (0.0
// when the pass took no measurable time).
loglines timelines(int passno, float passtime, int nframes);

// The source mismatches that the second pass found (the first pass has none).
struct mismatches {
  int small = 0;
  int large = 0;
};

// The log line of an end-of-run note: "*** WARNING, " or "*** ERROR,   " and its text.
std::string notelogline(const endnote& n);

// The end of pass `passno`: an ERROR note when the source could not deliver some of its frames.
void passnotes(encrun& run, int passno);

// The source mismatches as end-of-run notes (the small ones a WARNING, the large ones an ERROR),
// with the texts of the statistics block's lines.
void mismatchnotes(encrun& run, const mismatches& mm);

// The "encoding stats" block of a pass that wrote the stream, from the pass's counts
// (`run.count`), the stream bit count, the matrices in use and the two totals: `cpusecs` the
// process CPU time now, `elapsed` the elapsed time of the encode without pauses. Frame count and
// averages use the frames to encode. The notes of the run so far (run.flags.endnotes) follow the
// mismatch lines.
loglines statsblock(const encrun& run, const mismatches& mm, double cpusecs, float elapsed);

// The warning that the stream missed the requested average bitrate by more than its mode holds
// to: 10 % in the second pass of a two-pass encode, 15 % in one-pass VBR (no line otherwise, nor in
// constant quality). The average is the statistics block's; the line gives it, the requested
// average and the miss: "*** WARNING, average bitrate 1722 kb/s is 42.6 % below the requested
// 3000 kb/s".
loglines ratewarnings(const encrun& run);

// The end of a pass that wrote the stream, before its statistics: each line of `ratewarnings`
// becomes a WARNING note of the run (the statistics block, the end line and the run's error stream
// (encdone.h) carry it) and shows at once on the information line of a window.
void ratenotes(encrun& run);

// Appends the lines to the log (unit 24), one record a line. False at the first failed write.
bool writelog(encrun& run, const loglines& lines);

}  // namespace ostrel
