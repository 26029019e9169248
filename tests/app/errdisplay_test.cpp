// The error table and its display on the information line, under the fake clock.
#include <gtest/gtest.h>

#include "encoder/core/encerror.h"
#include "encoder/core/showerr.h"
#include "encoder/core/stagedone.h"
#include "harness.h"

namespace ostrel {
namespace {

// One case for stagedone: the result code and detail go into the run's record, and diskneed goes
// into the run's flags; want lists every shown text with its time on the fake clock, and endms is
// the clock when stagedone returns.
struct errcase {
  const char* name;
  int code;
  std::string detail;
  int64_t diskneed;
  std::vector<shown> want;
  int64_t endms;
};

// Takes the left vector by value and appends the right one, so a fixed first text can be put
// before a counted sequence.
std::vector<shown> operator+(std::vector<shown> a, const std::vector<shown>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string scripterror = "Script error: there is no function named \"Foo\" (clip.avs, line 2)";
const std::string longdetail(600, 'd');

// In every case that shows counted(start, ...), the run ends 9000 ms after that start. The
// frame-server cases show the fixed message at 0 and the script's own text from 2000, so they end
// at 11000.
std::vector<errcase> errcases() {
  // Byte counts fill a column 16 wide: 123 gets 13 leading spaces, and the 17 digits of
  // 12345678901234567 do not fit, so 16 asterisks stand in their place. The 600-byte detail is
  // expected as the message plus detail, cut to its first 500 characters. Code 999 shows nothing
  // and leaves the clock at 0.
  return {
      {"message", 259, "", 0, counted(0, "can't find input file"), 9000},
      {"stage code", 700, "", 0, counted(0, "error during 1pass prediction stage"), 9000},
      {"frame server message after the fixed one", 3, scripterror, 0,
       std::vector<shown>{{0, "ERROR, can't process AVS file, wait for Avisynth error message"}} +
           counted(2000, scripterror),
       11000},
      {"frame server without message", 3, "", 0,
       std::vector<shown>{{0, "ERROR, can't process AVS file, wait for Avisynth error message"}} +
           counted(2000, ""),
       11000},
      {"settings detail follows directly", 265, " in line 3: *BITRATE abc", 0,
       counted(0, "can't process ini file in line 3: *BITRATE abc"), 9000},
      {"settings without detail", 265, "", 0, counted(0, "can't process ini file"), 9000},
      {"byte count right-aligned in 16", 540, "", 123, 
       counted(0, "not enough disk space for output file, bytes needed:              123"), 9000},
      {"byte count too wide", 540, "", 12345678901234567, 
       counted(0, "not enough disk space for output file, bytes needed: ****************"), 9000},
      {"line cut at 512 characters", 265, longdetail, 0,
       counted(0, ("can't process ini file" + longdetail).substr(0, 500)), 9000},
      {"unknown code shows nothing", 999, "", 0, {}, 0},
      {"any code's detail follows its message", 262, ", out.m2v is a file that the encode reads or writes",
       0, counted(0, "can't open m2v file, out.m2v is a file that the encode reads or writes"), 9000},
      {"a code without detail shows its message alone", 262, "", 0,
       counted(0, "can't open m2v file"), 9000},
  };
}

// A dialog run with a failing code always ends finished with exit code 1 and no command. It leaves
// exactly one entry on the queue.
TEST(ErrorDisplay, SequenceOfTextsInADialogRun) {
  for (const errcase& c : errcases()) {
    runharness h(true);
    h.run.flags.diskneed = c.diskneed;
    h.run.rec.result = c.code;
    h.run.rec.detail = c.detail;
    stagedone(h.run, h.run.rec);
    EXPECT_EQ(h.texts(), c.want) << c.name;
    EXPECT_EQ(h.clock.ms(), c.endms) << c.name;
    EXPECT_EQ(h.run.job.command(), cmd_none) << c.name;
    EXPECT_EQ(h.run.flags.exitcode.load(), 1) << c.name;
    EXPECT_EQ(h.run.job.runstate.load(), run_finished) << c.name;
    EXPECT_EQ(h.run.job.queue.pending(), 1u) << c.name;  // one wake-up
  }
}

// diskneed is left unset and the texts go unchecked. Only the clock staying at 0 and the empty
// queue tell the silent run apart from the dialog run.
TEST(ErrorDisplay, SilentRunShowsNothingAndWaitsNot) {
  for (const errcase& c : errcases()) {
    runharness h(false);
    h.run.rec.result = c.code;
    h.run.rec.detail = c.detail;
    stagedone(h.run, h.run.rec);
    EXPECT_EQ(h.clock.ms(), 0) << c.name;
    EXPECT_EQ(h.run.flags.exitcode.load(), 1) << c.name;
    EXPECT_EQ(h.run.job.runstate.load(), run_finished) << c.name;
    EXPECT_EQ(h.run.job.queue.pending(), 0u) << c.name;
  }
}

// Both calls share one harness. The pending count of 1 after the second call therefore comes from
// result 0 alone, since result -1 queued nothing.
TEST(ErrorDisplay, GoOnAndStopQuietly) {
  runharness h(true);
  h.run.rec.result = -1;
  stagedone(h.run, h.run.rec);
  EXPECT_EQ(h.run.job.command(), cmd_none);
  EXPECT_EQ(h.run.job.runstate.load(), run_going);
  EXPECT_EQ(h.run.job.queue.pending(), 0u);
  EXPECT_EQ(h.run.flags.exitcode.load(), 0);

  h.run.rec.result = 0;
  stagedone(h.run, h.run.rec);
  EXPECT_EQ(h.run.job.command(), cmd_pass1);
  EXPECT_EQ(h.run.job.queue.pending(), 1u);
  EXPECT_EQ(h.run.flags.exitcode.load(), 0);
  EXPECT_TRUE(h.texts().empty());
}

TEST(ErrorDisplay, SingleDisplayHoldsTwoSeconds) {
  runharness h(true);
  // The text already starts with a space, so the expected line has two spaces after the comma.
  showerr2(h.run.job, " can't write to output file, aborting...");
  EXPECT_EQ(h.texts(), (std::vector<shown>{{0, "ERROR,  can't write to output file, aborting..."}}));
  EXPECT_EQ(h.clock.ms(), 2000);
  // A single display leaves the run showing rather than finished.
  EXPECT_EQ(h.run.job.runstate.load(), run_showing);
}

// Codes 4 and 132 share a message. Codes 6 and 363 differ only in "logfile" against "log file".
TEST(ErrorTable, EveryCodeHasItsMessage) {
  struct {
    int code;
    const char* text;
  } spot[] = {
      {1, "can't find Avisynth.dll"},
      {4, "can't load movie"},
      {132, "can't load movie"},
      {36, "width > 1920, height > 1152"},
      {282, "incompatible input <---> chroma format, 4:2:2 chroma needs YUY2, use ConvertToYUY2()"},
      {264, "no MMX detected, aborting..."},
      {522, "can't process parameter -gop, can't read # B-frames"},
      {6, "can't write to logfile"},
      {363, "can't write to log file"},
      {601, "adaptive matrix flagged, matrix.dll found but can't load EXTMATRIX"},
  };
  for (const auto& s : spot) EXPECT_EQ(errmessage(s.code), s.text) << s.code;
  const int all[] = {1,   2,   3,   4,   128, 130, 131, 132, 32,  33,  34,  35,  36,  280,
                     282, 283, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267,
                     268, 269, 271, 363, 518, 519, 520, 527, 528, 540, 600, 601, 512, 513,
                     514, 515, 516, 517, 521, 522, 523, 524, 525, 526, 529, 530, 533, 534,
                     535, 536, 537, 538, 6,   270, 700};
  for (int code : all) EXPECT_FALSE(errmessage(code).empty()) << code;
  // The table has gaps: these codes, and the ones out of range, give an empty message.
  for (int code : {0, -1, 5, 129, 281, 531, 532, 539, 999}) EXPECT_TRUE(errmessage(code).empty()) << code;
}

}  // namespace
}  // namespace ostrel
