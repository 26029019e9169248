// I pictures of different contexts coded at the same time on their own threads give the same
// pictures as coded one after another.
#include <gtest/gtest.h>

#include <thread>

#include "encoder/ipcoding/codeipic.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

TEST(codeipic, concurrent_pictures_match_sequential_ones) {
  const int n = 4;
  const std::vector<ipkit::picture> f =
      ipkit::lavfi("testsrc2=size=352x288:rate=25,noise=alls=6:allf=t", 352, 288, 420, n);
  ASSERT_EQ(int(f.size()), n);
  ipkit::ipcase c;
  c.slots = n;
  c.intravlc = 2;
  c.aq = true;
  c.psnr = true;
  std::vector<std::vector<uint8_t>> want(n + 1);
  {
    ipkit::ipbench b(c);
    for (int k = 1; k <= n; ++k) {
      b.load(k, f[k - 1]);
      picjob job = b.job(k, 3.0f + k);
      codeipic(b.env, job);
      want[k].assign(b.mem.ctx[k].stream.begin(), b.mem.ctx[k].stream.begin() + b.mem.ctx[k].sizebytes);
    }
  }
  ipkit::ipbench b(c);
  for (int k = 1; k <= n; ++k) b.load(k, f[k - 1]);
  // One intra VLC word per thread: in the encoder one I picture of a GOP runs at a time.
  std::vector<int32_t> words(n + 1);
  std::vector<picenv> envs;
  for (int k = 0; k <= n; ++k) envs.emplace_back(b.ep, b.ef, b.qm, b.hv, b.mem, words[k]);
  std::vector<picjob> jobs(n + 1);
  std::vector<std::thread> threads;
  for (int k = 1; k <= n; ++k) {
    jobs[k] = b.job(k, 3.0f + k);
    threads.emplace_back([&, k] { codeipic(envs[k], jobs[k]); });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 1; k <= n; ++k) {
    const picctx& ctx = b.mem.ctx[k];
    EXPECT_EQ(std::vector<uint8_t>(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes), want[k]) << k;
    EXPECT_GT(b.mem.lumaerr[k - 1], 0);
  }
}

}  // namespace
}  // namespace ostrel
