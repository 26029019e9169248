// The second pass of a two-pass encode, in-process after the real set-up on clips made at test
// time: the stream is the same whichever loop forms run the passes and wherever pass 2 takes its
// frames from, and it decodes to the encoder's reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/app/stagemachine.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/reconkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

// What a whole two-pass encode left.
struct twopassrun {
  std::vector<uint8_t> es;
  reconlog rl;
  int32_t result = -1;
  int command = -1;
};

twopassrun twopass(const fs::path& dir, int frames, std::vector<std::string> args, loopform f1, loopform f2,
                   const clipopts& o = {}) {
  twopassrun out;
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, frames, args, o);
  if (::testing::Test::HasFatalFailure()) return out;
  pass1job(r, r.rec, f1);
  EXPECT_EQ(r.job.command(), cmd_pass2);
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) { out.rl.take(r, job); };
  pass2job(r, r.rec, f2, hooks);
  out.result = r.rec.result;
  out.command = r.job.command();
  closerunfiles(r.files, r.flags);
  out.es = slurp(dir / "clip.m2v");
  endclip(r, dir);
  return out;
}

// The second pass codes the same stream whichever loop forms run the passes, whatever the ring
// size (multi-threading sets a larger one), wherever its frames come from (the frame server or the
// lossless file), and whatever a killed run left in the temporary files' places.
TEST(Pass2Forms, EveryLoopFormAndSourceGiveOneStream) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 40;
  const std::vector<std::string> args{"-b", "3000", "-maxbitrate", "8000", "-2pass", "-gop", "12", "2"};
  clipopts o;
  o.lavfi = "testsrc2=size=176x144:rate=25,scroll=h=0.01:v=0.005";
  o.ini = {"*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  std::vector<std::string> a = args;
  a.push_back("-nosmp");
  const twopassrun ref = twopass(dir, frames, a, singleform, singleform, o);
  ASSERT_EQ(ref.result, 0);
  ASSERT_EQ(ref.command, cmd_end);
  // Up to 3 levels apart: the decoders' inverse DCTs drift from the encoder's along a P chain.
  expectdecodestorecon(ref.es, ref.rl, frames, 3);

  // The threaded form needs the larger ring that multi-threading sets up (-smp): its reader fills
  // the GOP after the next while the current one is coded.
  struct formcase {
    const char* name;
    loopform f1, f2;
    std::vector<std::string> extra;
    bool leftovers;  // a killed run's database and lossless file lie in the folder
  };
  const std::vector<formcase> cases = {
      {"threaded both", threadedform, threadedform, {"-smp"}, false},
      {"single then threaded", singleform, threadedform, {"-smp"}, false},
      {"threaded then single", threadedform, singleform, {"-smp"}, false},
      {"lossless single", singleform, singleform, {"-nosmp", "-lossless"}, false},
      {"lossless threaded", threadedform, threadedform, {"-smp", "-lossless"}, false},
      {"leftover files", singleform, threadedform, {"-smp", "-lossless"}, true},
  };
  for (const formcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ca = args;
    ca.insert(ca.end(), c.extra.begin(), c.extra.end());
    clipopts co = o;
    if (c.leftovers)
      co.prepare = [](const fs::path& d) {
        // Larger than anything this run writes, and full of data that reads as GOPs.
        std::vector<char> junk(6 * 65536);
        for (std::size_t k = 0; k < junk.size(); ++k) junk[k] = char(k * 7 % 251);
        for (const char* name : {"QV01.dbs", "QV01.lls"}) std::ofstream(d / name, std::ios::binary).write(junk.data(), long(junk.size()));
      };
    const twopassrun got = twopass(dir, frames, ca, c.f1, c.f2, co);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.command, cmd_end);
    EXPECT_TRUE(got.es == ref.es);
  }
}

// A picture of the second pass whose buffer cannot grow: the report is written for the GOPs
// accepted before it, the log says why, and the run ends with the error once the reader thread
// that was filling the ring has been awaited.
TEST(Pass2Failure, APictureThatCannotBeCodedEndsTheRunAfterTheReport) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  const int frames = 40;
  setupclip(h, dir, frames,
            {"-b", "3000", "-maxbitrate", "8000", "-2pass", "-gop", "8", "2", "-smp", "-log", (dir / "clip.log").string()});
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, threadedform);
  ASSERT_EQ(r.job.command(), cmd_pass2);
  const int32_t p1gops = r.count.gops;
  ASSERT_GT(p1gops, 3);

  // Once the first GOP is coded every buffer is small again and none may grow.
  for (picctx& c : r.mem.ctx) c.stream.assign(64, 0);
  std::atomic<bool> refuse{false};
  int coded = 0;
  loophooks hooks;
  hooks.grow = [&](std::size_t) { return !refuse.load(); };
  hooks.picdone = [&](const picjob&) {
    if (++coded == r.mem.gopstats.pictures[1]) refuse.store(true);
  };
  pass2job(r, r.rec, threadedform, hooks);
  EXPECT_EQ(r.rec.result, 270);
  EXPECT_EQ(r.flags.exitcode.load(), 1);
  EXPECT_NE(r.job.command(), cmd_end);
  EXPECT_FALSE(r.workers.reader());  // the reader thread was awaited and closed
  closerunfiles(r.files, r.flags);
  const std::vector<std::string> l = textlines(dir / "clip.log");
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), " *** ERROR, can't re-allocate memory for bit buffer");
  EXPECT_NE(std::find(l.begin(), l.end(), "nr. of frames:        40"), l.end());
  EXPECT_GE(r.count.gops, 1);
  EXPECT_LT(r.count.gops, p1gops);
  EXPECT_NE(std::find(l.begin(), l.end(), "nr. of gops:          " + std::to_string(r.count.gops)), l.end());
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
