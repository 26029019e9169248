// The pass-1 stage on its own thread, stopped the way the shell stops it when the user quits:
// the loop ends at its next safe point (between GOPs or between pictures), the GOP it was coding
// is not written, and the stage stores no next command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "platform/threads.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

// A stop that arrives while the second GOP is being coded: after its second picture.
TEST(Pass1Stop, MidGopTheGopIsNotWritten) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, 30, {"-cq", "4", "-gop", "6", "2", "-noscene"});
  if (HasFatalFailure()) return;
  startcq(r);
  passresult res;
  int pictures = 0;
  workthread t;
  loophooks hooks;
  hooks.picdone = [&](const picjob&) {
    if (++pictures == 8) t.stop();  // the same request the shell makes from its own thread
  };
  t = workthread::create([&] { res = pass1loop(r, hooks); });
  t.resume();
  ASSERT_TRUE(t.waitfor(30000));
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(pictures, 8);
  EXPECT_EQ(res.gops, 1);
  EXPECT_EQ(res.framesdone, 6);
  EXPECT_EQ(r.count.gops, 1);
  endclip(r, dir);
}

// A stop before the stage's loop codes anything: no GOP, no pass lines in the log, no command.
TEST(Pass1Stop, TheStageStoresNoNextCommand) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, 12, {"-cq", "4", "-gop", "6", "2", "-log", (dir / "clip.log").string()});
  if (HasFatalFailure()) return;
  const int before = r.job.command();
  workthread t;
  // The stop arrives once the stage has begun (a thread stopped before it starts runs nothing).
  t = workthread::create([&] {
    t.stop();
    pass1job(r, r.rec);
  });
  t.resume();
  ASSERT_TRUE(t.waitfor(30000));
  EXPECT_EQ(r.job.command(), before);
  EXPECT_EQ(r.count.gops, 0);
  EXPECT_EQ(r.m2v.streambits, 0);
  closerunfiles(r.files, r.flags);
  const std::vector<std::string> log = textlines(dir / "clip.log");
  EXPECT_FALSE(log.empty());  // the banner and the source figures come first
  EXPECT_EQ(std::find(log.begin(), log.end(), "              | encoding - pass 1 |"), log.end());
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
