// The stage machine through the real message loop (dialog run) and the silent run, with
// scripted stages and the real report and end routines.
#include "encoder/app/stagemachine.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/core/fatalio.h"
#include "encoder/core/stagedone.h"
#include "harness.h"
#include "platform/msgbox.h"

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;


class StageMachine : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setmsgboxanswerer([this](const msgboxrequest& r) {
      std::lock_guard lk(m_);
      questions.push_back(r.title + ": " + r.text);
      return answers.empty() ? idyes : answers[questions.size() - 1];
    });
    stages.setupenc = [this](stagerec& rec) {
      note("setup");
      rec.result = setupresult;
    };
    stages.stagedone = [this](stagerec& rec) {
      note("report");
      stagedone(h.run, rec);
    };
    stages.pass1job = [this](stagerec& rec) {
      note("pass1");
      rec.result = 0;
      h.run.job.storecommand(cmd_end);
      h.run.job.wake();
    };
    stages.pass2job = [this](stagerec&) {
      note("pass2");
      h.run.job.storecommand(cmd_end);
      h.run.job.wake();
    };
    stages.encdone = [this](stagerec& rec) {
      note("end");
      encdone(h.run, rec);
    };
  }
  void TearDown() override {
    EXPECT_TRUE(waitlivethreads(5000)) << "a worker outlived the run";
    setmsgboxanswerer(nullptr);
  }
  void note(const std::string& e) {
    std::lock_guard lk(m_);
    events.push_back(e);
  }
  std::vector<std::string> log() {
    std::lock_guard lk(m_);
    return events;
  }
  int questionsasked() {
    std::lock_guard lk(m_);
    return static_cast<int>(questions.size());
  }
  int run() { return h.run.job.dialogrun ? rundialog(h.run, stages) : runsilent(h.run, stages); }

  runharness h{GetParam()};
  encstages stages;
  int setupresult = 0;
  std::vector<int> answers;
  std::vector<std::string> questions;

 private:
  std::mutex m_;
  std::vector<std::string> events;
};

// GetParam(): true for a dialog run, false for a silent run.
INSTANTIATE_TEST_SUITE_P(Runs, StageMachine, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dialog" : "Silent"; });

// What only a dialog run has: a window to close.
class DialogRun : public StageMachine {};
INSTANTIATE_TEST_SUITE_P(Runs, DialogRun, ::testing::Values(true),
                         [](const auto&) { return "Dialog"; });

TEST_P(StageMachine, OnePassRunEndsNormally) {
  h.run.params.waitsecs = 2;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report", "pass1", "end"}));
  if (GetParam()) {
    EXPECT_EQ(h.texts(), (std::vector<shown>{{0, " ( 2) encoding finished..."},
                                             {1000, " ( 1) encoding finished..."}}));
    EXPECT_FALSE(h.run.job.dlg->shown());  // the dialog is taken down at the end
  } else {
    EXPECT_EQ(h.clock.ms(), 2000 + 100);  // "-wait" counts without a display; then the workers' stop
  }
}

TEST_P(StageMachine, TheCommandLineIsReleasedWhenTheFirstPassStarts) {
  h.run.opts = std::make_unique<optslots>();
  std::atomic<bool> atsetup{false}, atpass1{true};
  stages.setupenc = [&](stagerec& rec) {
    atsetup.store(h.run.opts != nullptr);
    rec.result = 0;
  };
  stages.pass1job = [&](stagerec& rec) {
    atpass1.store(h.run.opts != nullptr);
    rec.result = 0;
    h.run.job.storecommand(cmd_end);
    h.run.job.wake();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(atsetup.load());
  EXPECT_FALSE(atpass1.load());
}

TEST_P(StageMachine, SecondPassStartsAfterTheFirstHasEnded) {
  std::atomic<bool> pass1ended{false};
  stages.pass1job = [&](stagerec& rec) {
    note("pass1 start");
    rec.result = 0;
    h.run.job.storecommand(cmd_pass2);
    h.run.job.wake();
    std::this_thread::sleep_for(50ms);  // still running after it has handed over
    note("pass1 end");
    pass1ended.store(true);
  };
  stages.pass2job = [&](stagerec&) {
    note(pass1ended.load() ? "pass2 after pass1" : "pass2 during pass1");
    h.run.job.storecommand(cmd_end);
    h.run.job.wake();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report", "pass1 start", "pass1 end",
                                             "pass2 after pass1", "end"}));
}

TEST_P(StageMachine, SetUpErrorEndsWithExitCodeOne) {
  setupresult = 259;
  h.run.params.waitsecs = 5;
  h.run.job.shutdown.store(true);
  EXPECT_EQ(run(), 1);
  if (GetParam()) {
    // The error's countdown, then the program quits without the end countdown.
    EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report"}));
    EXPECT_EQ(h.texts(), counted(0, "can't find input file"));
    EXPECT_EQ(h.poweroffs.load(), 0);
  } else {
    // A silent run always ends with the end routine, its shutdown included.
    EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report", "end"}));
    EXPECT_EQ(h.poweroffs.load(), 1);
  }
}

TEST_P(StageMachine, FatalFileErrorStopsTheRunOnce) {
  h.run.params.waitsecs = 2;
  std::atomic<bool> picturerunning{false}, picturestopped{false}, endstarted{false},
      readerfailed{false};
  stages.encdone = [&](stagerec& rec) {
    note("end");
    endstarted.store(true);
    eventually([&] { return readerfailed.load(); });
    std::this_thread::sleep_for(20ms);  // time for the loop to see the reader's failure
    encdone(h.run, rec);
  };
  stages.pass1job = [&](stagerec& rec) {
    note("pass1");
    rec.result = 0;
    // A picture thread of the GOP, busy until it is stopped.
    workthread pic = workthread::create([&] {
      picturerunning.store(true);
      while (safepoint()) std::this_thread::sleep_for(1ms);
      picturestopped.store(true);
    });
    h.run.workers.setpicture(1, pic);
    pic.resume();
    ASSERT_TRUE(eventually([&] { return picturerunning.load(); }));
    // A reader thread that fails too, later, once the end of the run has begun: it is logged
    // but ends nothing more.
    workthread reader = workthread::create([&] {
      eventually([&] { return endstarted.load(); });
      fatalfileerror(h.run, " can't read from dbs file, aborting...");
      readerfailed.store(true);
    });
    h.run.workers.setreader(reader);
    reader.resume();
    fatalfileerror(h.run, " can't write to output file, aborting...");
    if (GetParam()) {
      // A loop that goes on until it is stopped, then ends as if normally.
      while (safepoint()) std::this_thread::sleep_for(1ms);
      note("pass1 stopped");
    }
    h.run.job.storecommand(cmd_pass2);
    h.run.job.storecommand(cmd_end);
    h.run.job.wake();
  };
  EXPECT_EQ(run(), 1);
  std::vector<std::string> want{"setup", "report", "pass1"};
  if (GetParam()) want.push_back("pass1 stopped");
  want.push_back("end");
  EXPECT_EQ(log(), want);  // one end only, no second pass
  EXPECT_TRUE(picturestopped.load());
  if (GetParam()) {
    auto t = h.texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].text, "ERROR,  can't write to output file, aborting...");
    EXPECT_EQ(t.back().text, " ( 1) encoding terminated on error...");
  }
}

TEST_P(DialogRun, CloseRequestAnsweredNoThenYes) {
  answers = {idno, idyes};
  std::atomic<bool> stillrunning{false};
  stages.pass1job = [&](stagerec& rec) {
    note("pass1");
    rec.result = 0;
    h.run.job.dlg->userclose();
    while (questionsasked() < 1 && safepoint()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // time for a wrong quit to show
    stillrunning.store(safepoint() && h.run.job.keepgoing.load());
    h.run.job.dlg->userclose();
    while (safepoint()) std::this_thread::sleep_for(1ms);
    note("pass1 stopped");
  };
  h.run.params.waitsecs = 3;
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(stillrunning.load());  // No left the encode running
  EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report", "pass1", "pass1 stopped"}));
  EXPECT_EQ(questions, (std::vector<std::string>(2, "QV message: encoding in progress, quit anyway ?")));
  EXPECT_FALSE(h.run.job.keepgoing.load());
  EXPECT_TRUE(h.texts().empty());  // no end countdown
}

// A stop signal ends the run without a question: during the set-up before any pass, during a
// silent run's pass at the pass's next safe point. The exit code is 1 and the log says why.
TEST_P(StageMachine, StopSignalsEndTheRunWithALogLine) {
  const struct {
    const char* name;
    bool duringsetup;
  } cases[] = {
      {"during the set-up", true},
      {"during the first pass", false},
  };
  for (const auto& c : cases) {
    if (!c.duringsetup && GetParam()) continue;  // a dialog run asks while a pass runs
    SCOPED_TRACE(c.name);
    runharness run(GetParam());
    tempdir dir;
    run.run.files[encunit::log].open(dir / "enc.log", openmode::create);
    run.run.flags.haslog = true;
    std::atomic<int> pending{0};
    std::atomic<bool> passran{false}, passstopped{false};
    encstages st = stages;
    st.stagedone = [&](stagerec& rec) { stagedone(run.run, rec); };
    st.encdone = [&](stagerec& rec) { encdone(run.run, rec); };
    st.setupenc = [&](stagerec& rec) {
      rec.result = 0;
      if (!c.duringsetup) return;
      // As the dialog run's signal thread does: the signal, then the close request.
      run.run.job.stopsignal.store(SIGTERM);
      if (run.run.job.dlg) run.run.job.dlg->userclose();
      pending.store(SIGTERM);
    };
    st.pass1job = [&](stagerec& rec) {
      passran.store(true);
      rec.result = 0;
      pending.store(SIGINT);
      while (safepoint()) std::this_thread::sleep_for(1ms);
      passstopped.store(true);
    };
    const int code = GetParam() ? rundialog(run.run, st)
                                : runsilent(run.run, st, [&](int) { return pending.exchange(0); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(questionsasked(), 0);
    EXPECT_EQ(passran.load(), !c.duringsetup);
    EXPECT_EQ(passstopped.load(), !c.duringsetup);
    run.run.files[encunit::log].close();
    std::ifstream in(dir / "enc.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              c.duringsetup ? " *** encoding stopped by SIGTERM\n" : " *** encoding stopped by SIGINT\n");
  }
}

TEST_P(DialogRun, CloseDuringTheEndCountdownQuitsAtOnce) {
  h.run.params.waitsecs = 50;
  h.run.job.dlg->listen([&](int id) {
    if (id == ctl_infoline && h.run.job.dlg->gettext(id) == " (48) encoding finished...") {
      h.run.job.dlg->userclose();
      std::this_thread::sleep_for(100ms);  // the loop takes the close before the countdown goes on
    }
  });
  EXPECT_EQ(run(), 0);  // the exit code stays
  EXPECT_EQ(questionsasked(), 0);
  auto t = h.texts();
  ASSERT_FALSE(t.empty());
  EXPECT_LT(t.size(), 10u);
  EXPECT_EQ(log(), (std::vector<std::string>{"setup", "report", "pass1", "end"}));
}

TEST_P(DialogRun, QuitOnRequestDuringAnErrorCountdown) {
  setupresult = 259;
  h.run.job.dlg->listen([&](int id) {
    if (id == ctl_infoline && h.run.job.dlg->gettext(id).starts_with(" (7)")) {
      h.run.job.dlg->userclose();
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(questionsasked(), 0);
  EXPECT_LT(h.texts().size(), 9u);
}

}  // namespace
}  // namespace ostrel
