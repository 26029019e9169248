// The callbacks of the progress dialog's controls, through the dialog's user operations and the
// message loop's filter: the preview and its zoom, the buffer view, the priority step, power off,
// suspend and resume under the fake clock, the version box, and quit with its question.
#include "encoder/app/progressdlg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/core/preview.h"
#include "encoder/core/stagedone.h"
#include "encoder/app/stagemachine.h"
#include "encoder/passes/progress.h"
#include "harness.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// A dialog run's dialog with the callbacks registered; the boxes asked are recorded and answered
// from a list.
class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    progresscallbacks(r);
    d.setclientsize(564, 449);
    setmsgboxanswerer([this](const msgboxrequest& req) {
      std::lock_guard lk(m_);
      boxes.push_back(req);
      return answers.empty() ? idyes : answers[(boxes.size() - 1) % answers.size()];
    });
  }
  void TearDown() override { setmsgboxanswerer(nullptr); }
  // The message loop's filter over every control message queued; true when the quit message
  // came among them.
  bool filter() {
    message m;
    while (r.job.queue.pending() > 0) {
      if (!r.job.queue.get(m)) return true;
      d.filter(m);
    }
    return false;
  }
  std::vector<msgboxrequest> asked() {
    std::lock_guard lk(m_);
    return boxes;
  }

  runharness h{true};
  encrun& r = h.run;
  dialog& d = *r.job.dlg;
  std::vector<int> answers;

 private:
  std::mutex m_;
  std::vector<msgboxrequest> boxes;
};

TEST_F(Callbacks, PreviewSwitchesLeaveABlackBox) {
  d.userclick(ctl_previewon);
  filter();
  EXPECT_TRUE(r.job.previewon.load());
  ASSERT_EQ(d.drawings().size(), 1u);
  EXPECT_FALSE(d.drawings()[0].bmp);
  EXPECT_EQ(d.drawings()[0].area, (dlgrect{348, 237, 210, 150}));
  d.userclick(ctl_previewoff);
  filter();
  EXPECT_FALSE(r.job.previewon.load());
  EXPECT_TRUE(d.checked(ctl_previewoff));
  EXPECT_FALSE(d.checked(ctl_previewon));
  EXPECT_EQ(d.drawings().size(), 1u);
}

TEST_F(Callbacks, ZoomTextsAndSteps) {
  struct tcase {
    const char* typed;  // nullptr: a step of the up-down instead
    int step;
    int zoom;  // afterwards; the edit shows it right-aligned in eight characters
  };
  const tcase cases[] = {
      {"3", 0, 3},
      {"7", 0, 5},       // clamped
      {"abc", 0, 5},     // no number: the zoom stays
      {"", 0, 5},
      {" 2 ", 0, 2},     // read free-format
      {"0", 0, 1},
      {"-4", 0, 1},
      {nullptr, 4, 4},   // the up-down's position
      {"9x", 0, 4},
      {nullptr, 9, 5},   // the up-down keeps its range
  };
  for (const tcase& c : cases) {
    const std::string what = c.typed ? std::string("typed \"") + c.typed + "\"" : "step " + std::to_string(c.step);
    r.job.redraw.store(false);
    if (c.typed) {
      d.usertype(ctl_zoom, c.typed);
    } else {
      d.userstep(ctl_zoomstep, c.step);
    }
    filter();
    EXPECT_EQ(r.job.zoom.load(), c.zoom) << what;
    EXPECT_EQ(d.gettext(ctl_zoom), std::string(7, ' ') + std::to_string(c.zoom)) << what;
    EXPECT_EQ(d.getint(ctl_zoomstep), c.zoom) << what;
    EXPECT_TRUE(r.job.redraw.load()) << what;
  }
}

TEST_F(Callbacks, BufferViewAndPowerOffFollowTheirBoxes) {
  for (bool on : {true, false}) {
    d.userclick(ctl_bufferview);
    d.userclick(ctl_poweroff);
    filter();
    EXPECT_EQ(r.job.bufview.load(), on);
    EXPECT_EQ(r.job.shutdown.load(), on);
  }
}

TEST_F(Callbacks, PriorityStepSetsTheClassAndItsName) {
  struct tcase {
    int position;  // of the up-down when its callback runs
    int step;
    const char* name;
  };
  // Priorities only go down from the step that must reach the process (raising one back needs a
  // privilege that a test may not have).
  const tcase cases[] = {{4, 4, "high"}, {9, 4, "high"}, {3, 3, "normal"}, {2, 2, "low"}, {-2, 1, "idle"}};
  for (const tcase& c : cases) {
    d.setint(ctl_prioritystep, c.position);
    dlgcontrol(r, d, ctl_prioritystep);
    EXPECT_EQ(d.getint(ctl_prioritystep), c.step) << c.position;
    EXPECT_EQ(d.gettext(ctl_priorityname), c.name) << c.position;
    EXPECT_EQ(r.job.priorityclass.load(), c.step) << c.position;
    if (c.step == 2) {
      errno = 0;
      EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 10);  // below normal reached the process
    }
  }
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 19);
  // A user's step runs the same callback.
  d.userstep(ctl_prioritystep, 2);
  filter();
  EXPECT_EQ(d.gettext(ctl_priorityname), "low");
  EXPECT_EQ(r.job.priorityclass.load(), 2);
}

TEST_F(Callbacks, VersionBox) {
  d.userclick(ctl_version);
  filter();
  const std::vector<msgboxrequest> b = asked();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].owner, &d);
  EXPECT_EQ(b[0].title, "Ostrel 026");
  EXPECT_EQ(b[0].text.substr(0, b[0].text.find('\n')), "Ostrel 0.26, an MPEG-2 video encoder");
  EXPECT_EQ(b[0].style, mb_ok | mb_iconinfo | mb_foreground);
}

// Suspend for 30 seconds during a pass: the pass clock, the remaining time and the frame rates
// come out as without the pause, and the stage thread waits at its safe point meanwhile.
TEST_F(Callbacks, SuspendLeavesThePauseOutOfThePassTimes) {
  std::atomic<int> steps{0};
  r.job.stagethread = workthread::create([&] {
    while (safepoint()) {
      steps.fetch_add(1);
      std::this_thread::sleep_for(100us);
    }
  });
  r.job.stagethread.resume();
  ASSERT_TRUE(eventually([&] { return steps.load() > 0; }));

  passtimer paused, plain;
  h.clock.advance(60000);
  paused.start(r.clock);
  h.clock.advance(4000);
  d.userclick(ctl_suspend);
  filter();
  EXPECT_EQ(d.gettext(ctl_suspend), "resume");
  EXPECT_EQ(d.gettext(ctl_gopfps), "-");
  std::this_thread::sleep_for(10ms);  // let it reach its safe point
  const int held = steps.load();
  h.clock.advance(30000);
  std::this_thread::sleep_for(20ms);
  EXPECT_LE(steps.load(), held + 1);
  d.userclick(ctl_suspend);
  filter();
  EXPECT_EQ(d.gettext(ctl_suspend), "suspend");
  EXPECT_TRUE(eventually([&] { return steps.load() > held + 1; }));
  h.clock.advance(6000);
  paused.top(r.clock, r.job, 12, 100, 0, 75);

  const float pausedsecs = r.job.pausedsecs.load();
  EXPECT_FLOAT_EQ(pausedsecs, 30.0f);
  r.job.pausedsecs.store(0.0f);
  plain.start(r.clock);
  h.clock.advance(10000);
  plain.top(r.clock, r.job, 12, 100, 0, 75);
  EXPECT_FLOAT_EQ(paused.t, 10.0f);
  EXPECT_FLOAT_EQ(paused.t, plain.t);
  EXPECT_FLOAT_EQ(paused.gopfps, plain.gopfps);
  EXPECT_EQ(paused.remaining, plain.remaining);
  EXPECT_EQ(paused.remaining, 40);  // 100 frames at 10 s for 25

  r.job.stagethread.stop();
  EXPECT_TRUE(r.job.stagethread.waitfor(2000));
}

// A quit pressed while suspended: the stop reaches the stage waiting at its safe point.
TEST_F(Callbacks, QuitWhileSuspendedStopsTheWaitingStage) {
  std::atomic<bool> running{false}, ended{false};
  r.job.stagethread = workthread::create([&] {
    running.store(true);
    while (safepoint()) std::this_thread::sleep_for(100us);
    ended.store(true);
  });
  r.job.stagethread.resume();
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  d.userclick(ctl_suspend);
  d.userclick(ctl_quit);
  EXPECT_TRUE(filter());  // the quit message follows
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_EQ(r.flags.exitcode.load(), 1);
  EXPECT_FALSE(r.job.keepgoing.load());
}

// The quit button through the real message loop, as the window's close box: No leaves the encode
// running, Yes quits with exit code 1; during the end countdown it quits at once.
class QuitButton : public Callbacks {
 protected:
  void SetUp() override {
    Callbacks::SetUp();
    stages.setupenc = [](stagerec& rec) { rec.result = 0; };
    stages.stagedone = [this](stagerec& rec) { stagedone(r, rec); };
    stages.pass2job = [](stagerec&) {};
    stages.encdone = [this](stagerec& rec) { encdone(r, rec); };
  }
  encstages stages;
};

TEST_F(QuitButton, AsksWhileTheEncodeRuns) {
  answers = {idno, idyes};
  std::atomic<bool> stillrunning{false}, stopped{false};
  stages.pass1job = [&](stagerec&) {
    d.userclick(ctl_quit);
    while (asked().size() < 1 && safepoint()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // time for a wrong quit to show
    stillrunning.store(safepoint() && r.job.keepgoing.load());
    d.userclick(ctl_quit);
    while (safepoint()) std::this_thread::sleep_for(1ms);
    stopped.store(true);
  };
  r.params.waitsecs = 3;
  EXPECT_EQ(rundialog(r, stages), 1);
  EXPECT_TRUE(stillrunning.load());
  EXPECT_TRUE(stopped.load());
  const std::vector<msgboxrequest> b = asked();
  ASSERT_EQ(b.size(), 2u);
  for (const msgboxrequest& q : b) {
    EXPECT_EQ(q.title + ": " + q.text, "QV message: encoding in progress, quit anyway ?");
    EXPECT_EQ(q.style, mb_yesno | mb_iconwarning | mb_foreground);
  }
  EXPECT_TRUE(h.texts().empty());  // no end countdown
}

TEST_F(QuitButton, DuringTheEndCountdownQuitsAtOnce) {
  stages.pass1job = [&](stagerec&) {
    r.job.storecommand(cmd_end);
    r.job.wake();
  };
  r.params.waitsecs = 50;
  d.listen([&](int id) {
    if (id == ctl_infoline && d.gettext(id) == " (48) encoding finished...") {
      d.userclick(ctl_quit);
      std::this_thread::sleep_for(100ms);  // the loop takes the quit before the countdown goes on
    }
  });
  EXPECT_EQ(rundialog(r, stages), 0);  // the exit code stays
  EXPECT_TRUE(asked().empty());
  EXPECT_LT(h.texts().size(), 10u);
  EXPECT_TRUE(waitlivethreads(5000));
}

}  // namespace
}  // namespace ostrel
