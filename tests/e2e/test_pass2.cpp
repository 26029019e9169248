// The second pass of a two-pass encode, in-process after the real set-up on clips made at test
// time: the stream is the same whichever loop forms run the passes and wherever pass 2 takes its
// frames from, and it decodes to the encoder's reconstruction.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(Pass2Forms, EveryLoopFormAndSourceGiveOneStream) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 40;
  const std::vector<std::string> args{"-b", "3000", "-maxbitrate", "8000", "-2pass", "-gop", "12", "2"};
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005";
  o.ini = {"*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  const twopassrun ref = twopass(dir, frames, args, singleform, singleform, o);
  ASSERT_EQ(ref.result, 0);
  ASSERT_EQ(ref.command, cmd_end);
  expectdecodestorecon(ref.es, ref.rl, frames, 2);

  struct formcase {
    const char* name;
    loopform f1, f2;
    bool lossless;
  };
  for (const formcase& c : {formcase{"threaded both", threadedform, threadedform, false},
                            formcase{"single then threaded", singleform, threadedform, false},
                            formcase{"threaded then single", threadedform, singleform, false},
                            formcase{"lossless single", singleform, singleform, true},
                            formcase{"lossless threaded", threadedform, threadedform, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a = args;
    if (c.lossless) a.push_back("-lossless");
    const twopassrun got = twopass(dir, frames, a, c.f1, c.f2, o);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.es == ref.es);
  }
}

}  // namespace
}  // namespace ostrel
