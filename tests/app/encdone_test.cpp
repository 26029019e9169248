// The end countdown, the shutdown countdown and power-off, under the fake clock.
#include <gtest/gtest.h>

#include "encoder/app/encdone.h"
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

}  // namespace
}  // namespace ostrel
