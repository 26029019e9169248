// The end countdown, the shutdown countdown and power-off, under the fake clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "encoder/core/encdone.h"
#include "tests/support/testutil.h"
#include "harness.h"

namespace ostrel {
namespace {

class EndOfRun : public ::testing::Test {};

std::string finished(int n) {
  return std::string(" (") + (n < 10 ? " " : "") + std::to_string(n) + ") encoding finished...";
}

TEST_F(EndOfRun, CountdownOfTheWaitSeconds) {
  struct {
    int waitsecs;
    bool fatal;
    std::vector<shown> first;
    std::size_t count;
    int64_t endms;
  } cases[] = {
      {5, false, {{0, " ( 5) encoding finished..."}, {1000, " ( 4) encoding finished..."},
                  {2000, " ( 3) encoding finished..."}, {3000, " ( 2) encoding finished..."},
                  {4000, " ( 1) encoding finished..."}}, 5, 5000},
      {100, false, {{0, " (99) encoding finished..."}, {1000, " (98) encoding finished..."}}, 99, 99000},
      {2, true, {{0, " ( 2) encoding terminated on error..."},
                 {1000, " ( 1) encoding terminated on error..."}}, 2, 2000},
      {0, false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    runharness h(true);
    h.run.params.waitsecs = c.waitsecs;
    h.run.flags.fatalio.store(c.fatal);
    encdone(h.run, h.run.rec);
    auto t = h.texts();
    ASSERT_EQ(t.size(), c.count) << c.waitsecs;
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), t.begin())) << c.waitsecs;
    if (!t.empty()) {
      EXPECT_EQ(t.back().text, c.fatal ? " ( 1) encoding terminated on error..." : finished(1));
    }
    EXPECT_EQ(h.clock.ms(), c.endms);
    EXPECT_EQ(h.run.job.runstate.load(), run_finished);
    EXPECT_EQ(h.run.job.queue.pending(), 1u);
    EXPECT_EQ(h.poweroffs.load(), 0);
  }
}

TEST_F(EndOfRun, ShutdownCountdownMovesAndPowersOff) {
  runharness h(true);
  h.run.params.waitsecs = 1;
  h.run.job.shutdown.store(true);
  encdone(h.run, h.run.rec);
  auto t = h.texts();
  ASSERT_EQ(t.size(), 301u);
  EXPECT_EQ(t[0], (shown{0, finished(1)}));
  const std::string bar = " ---------> shutdown in 300 s <---------";
  EXPECT_EQ(t[1], (shown{1000, bar}));
  EXPECT_EQ(t[2], (shown{2000, std::string(10, ' ') + " ---------> shutdown in 299 s <---------"}));
  EXPECT_EQ(t[11].text, std::string(100, ' ') + " ---------> shutdown in 290 s <---------");  // column 101
  EXPECT_EQ(t[12].text, std::string(90, ' ') + " ---------> shutdown in 289 s <---------");   // turns back
  EXPECT_EQ(t[21].text, " ---------> shutdown in 280 s <---------");                          // column 1 again
  EXPECT_EQ(t[22].text, std::string(10, ' ') + " ---------> shutdown in 279 s <---------");
  EXPECT_EQ(t[300].text.substr(t[300].text.find('-') - 1), " ---------> shutdown in   1 s <---------");
  EXPECT_EQ(h.clock.ms(), 301000);
  EXPECT_EQ(h.poweroffs.load(), 1);
  EXPECT_EQ(h.run.job.runstate.load(), run_finished);
}

TEST_F(EndOfRun, UncheckingPowerOffStopsTheShutdown) {
  runharness h(true);
  h.run.job.dlg->listen([&](int id) {
    if (id == ctl_infoline && h.run.job.dlg->gettext(id).find("297 s") != std::string::npos) {
      h.run.job.shutdown.store(false);
    }
  });
  h.run.job.shutdown.store(true);
  encdone(h.run, h.run.rec);
  EXPECT_EQ(h.texts().size(), 4u);  // 300, 299, 298, 297
  EXPECT_EQ(h.clock.ms(), 4000);
  EXPECT_EQ(h.poweroffs.load(), 0);
  EXPECT_EQ(h.run.job.runstate.load(), run_finished);
}

TEST_F(EndOfRun, ARefusedPowerOffIsShown) {
  for (bool dialogrun : {true, false}) {
    runharness h(dialogrun);
    h.poweroffok.store(false);
    h.run.job.shutdown.store(true);
    encdone(h.run, h.run.rec);
    EXPECT_EQ(h.poweroffs.load(), 1);
    EXPECT_EQ(h.run.job.runstate.load(), run_finished);
    if (dialogrun) {
      const std::vector<shown> t = h.texts();
      ASSERT_EQ(t.size(), 301u);
      EXPECT_EQ(t.back(), (shown{300000, " power off refused by the system (systemctl poweroff)"}));
      EXPECT_EQ(h.clock.ms(), 305000);  // shown five seconds before the run ends
    } else {
      EXPECT_EQ(h.clock.ms(), 300000);  // a silent run shows nothing and ends at once
    }
  }
}

TEST_F(EndOfRun, SilentRunWaitsWithoutDisplay) {
  runharness h(false);
  h.run.params.waitsecs = 4;
  h.run.job.shutdown.store(true);
  encdone(h.run, h.run.rec);
  EXPECT_EQ(h.clock.sleeps().size(), 304u);
  EXPECT_EQ(h.clock.ms(), 304000);
  EXPECT_EQ(h.poweroffs.load(), 1);
  EXPECT_EQ(h.run.job.queue.pending(), 0u);
}

// The notes of the run follow the countdown text on every line of it (and get a line of their
// own without a countdown); where no window shows the line each is written to the error
// descriptor as a line of its own. An ERROR note turns a normal end into exit code 2 ("finished,
// with errors"); WARNING notes leave it, and a run that failed keeps its 1.
TEST_F(EndOfRun, NotesOnTheEndLineAndTheExitCode) {
  const endnote warn{false, "the stream averages 121000 kbit/s, above the 8000 kbit/s its header declares"};
  const endnote err{true, "      59 frames found with large mismatch errors"};
  const struct {
    const char* name;
    std::vector<endnote> notes;
    int waitsecs, before, after;
    std::string tail, errlines;
  } cases[] = {
      {"no note", {}, 1, 0, 0, "", ""},
      {"a warning", {warn}, 1, 0, 0, ", WARNING, " + warn.text, "WARNING, " + warn.text + "\n"},
      {"an error after a warning", {warn, err}, 1, 0, 2,
       ", WARNING, " + warn.text + ", ERROR, 59 frames found with large mismatch errors",
       "WARNING, " + warn.text + "\nERROR, 59 frames found with large mismatch errors\n"},
      {"a warning after an error", {err, warn}, 1, 0, 2,
       ", ERROR, 59 frames found with large mismatch errors, WARNING, " + warn.text,
       "ERROR, 59 frames found with large mismatch errors\nWARNING, " + warn.text + "\n"},
      {"an error in a failed run", {err}, 1, 1, 1, ", ERROR, 59 frames found with large mismatch errors",
       "ERROR, 59 frames found with large mismatch errors\n"},
      {"no countdown", {err}, 0, 0, 2, ", ERROR, 59 frames found with large mismatch errors",
       "ERROR, 59 frames found with large mismatch errors\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tempdir dir;
    const std::string errname = dir / "stderr.txt";
    const int fd = ::open(errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    runharness h(true);
    h.run.job.errorfd = fd;
    h.run.params.waitsecs = c.waitsecs;
    h.run.flags.endnotes = c.notes;
    h.run.flags.exitcode.store(c.before);
    encdone(h.run, h.run.rec);
    ::close(fd);
    EXPECT_EQ(h.run.flags.exitcode.load(), c.after);
    const auto t = h.texts();
    if (c.waitsecs > 0) {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].text, finished(1) + c.tail);
    } else if (c.notes.empty()) {
      EXPECT_TRUE(t.empty());
    } else {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].text, " (  ) encoding finished..." + c.tail);
    }
    std::ifstream in(errname);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(got, c.errlines);
  }
}

// Every note of the end is read whole on the end line, however long the notes are together: a
// script over three projects cut short (their names with characters of two and three bytes) and
// the average bitrate's warning after them, in which the line's 512th byte falls. One note alone
// is whole too.
TEST_F(EndOfRun, EveryNoteOfTheEndIsWholeOnTheEndLine) {
  std::vector<endnote> notes;
  for (int k = 1; k <= 3; ++k) {
    notes.push_back({true, "MPEG2Source: \"/home/someone/Aufnahmen/Überspielung – Teil " + std::to_string(k) +
                               " ÄÖÜ.d2v\": the project lists 1200 pictures, its streams hold only " +
                               std::to_string(100 * k)});
  }
  notes.push_back({false, "average bitrate         4123 kb/s is     17.5 % below the requested         5000 kb/s"});
  std::string tail;
  for (const endnote& n : notes) tail += (n.error ? ", ERROR, " : ", WARNING, ") + n.text;
  const std::string whole = finished(1) + tail;
  ASSERT_GT(whole.size(), 512u);
  for (const std::size_t keep : {std::size_t{1}, notes.size()}) {
    SCOPED_TRACE(keep);
    runharness h(true);
    h.run.params.waitsecs = 1;
    h.run.flags.endnotes.assign(notes.end() - static_cast<std::ptrdiff_t>(keep), notes.end());
    encdone(h.run, h.run.rec);
    const auto t = h.texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, keep == 1 ? finished(1) + ", WARNING, " + notes.back().text : whole);
  }
}

}  // namespace
}  // namespace ostrel
