// The B pictures between two anchors coded at the same time, each on its own thread in its own
// context slot and in the prediction and residual planes its job names (as a picture worker
// gives them), give the same pictures as when coded one after the other (in the planes all
// slots then share).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "encoder/bcoding/codebpic.h"
#include "encoder/ipcoding/codeipic.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

// I B B B I (context slots 1..5): the anchors, then the three B pictures, on threads or not.
std::vector<std::vector<uint8_t>> codegop(int profile, bool threads) {
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.profile = profile;
  c.psnr = true;
  c.slots = 6;
  c.smp = threads;
  bkit::bbench bb(c);
  for (int k = 1; k <= 5; ++k) bb.load(k, bkit::movingframe(k - 1, c.width, c.height, 1));
  anchorsizes anchors;
  std::array<picjob, 6> jobs{};
  for (int k : {1, 5}) {
    jobs[k] = bb.job(k, 4.0f);
    jobs[k].codedframe = k == 1 ? 0 : 1;
    codeipic(bb.env, jobs[k]);
    anchors.bytes[static_cast<std::size_t>(k)] = bb.mem.ctx[k].sizebytes;
  }
  for (int k = 2; k <= 4; ++k) {
    jobs[k] = bb.job(k, 4.0f);
    jobs[k].pictype = 3;
    jobs[k].fwdslot = 1;
    jobs[k].bwdslot = 5;
    jobs[k].codedframe = k;
    if (threads) jobs[k].workset = k - 1;  // sets 1..3, not the slots' own
  }
  if (threads) {
    std::vector<std::thread> t;
    for (int k = 2; k <= 4; ++k) t.emplace_back([&, k] { codebpic(bb.env, jobs[k], anchors); });
    for (std::thread& th : t) th.join();
  } else {
    for (int k = 2; k <= 4; ++k) codebpic(bb.env, jobs[k], anchors);
  }
  std::vector<std::vector<uint8_t>> out;
  for (int k = 2; k <= 4; ++k) {
    const picctx& ctx = bb.mem.ctx[k];
    out.emplace_back(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
    out.back().push_back(static_cast<uint8_t>(bb.mem.lumaerr[static_cast<std::size_t>(k)] & 255));
  }
  return out;
}

TEST(CodeBPicThreads, PairCodedAtOnceEqualsOneAfterTheOther) {
  setsimdlevel(test::runlevels().back());
  for (int profile : {1, 2, 4}) EXPECT_EQ(codegop(profile, true), codegop(profile, false)) << profile;
}

}  // namespace
}  // namespace ostrel
