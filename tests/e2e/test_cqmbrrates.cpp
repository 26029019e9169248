// Constant quality with a maximum bitrate on a DVD-sized clip with fresh noise and a fast pan, at
// a quantiser far too fine for the maximum: every GOP is brought within the maximum bitrate
// unless its pictures reached the coarsest quantiser, an independent model of the decoder's
// buffer never runs dry, the single-thread and the threaded loop code the same bytes, and every
// frame decodes in both reference decoders to the encoder's reconstruction. In-process, after the
// real set-up; long under the sanitizers, so only the plain build runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "encoder/app/stagemachine.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/reconkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

TEST(CqMbrRates, DvdClipKeepsTheMaximumAndTheBufferInEveryForm) {
  const int maxkbits = 6000, frames = 90;
  const double fps = 25.0;
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  clipopts o;
  // Grain that changes every frame over a pan, then a cut to a fast zoom.
  o.lavfi = "testsrc2=s=720x576:r=25,scroll=h=0.02:v=0.004,noise=alls=18:allf=t:all_seed=8,trim=end_frame=60,"
            "format=yuv420p[a];mandelbrot=s=720x576:r=25:start_scale=0.5,trim=end_frame=30,format=yuv420p[b];"
            "[a][b]concat=n=2[out0]";
  o.ini = {"*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  std::vector<uint8_t> first;
  for (const auto& [form, smp] : {std::pair{singleform, "-nosmp"}, std::pair{threadedform, "-smp"}}) {
    SCOPED_TRACE(smp);
    runharness h(false);
    encrun& r = h.run;
    setupclip(h, dir, frames, {"-cq_maxbitrate", "2", "-maxbitrate", std::to_string(maxkbits), "-gop", "15", "2", smp}, o);
    if (HasFatalFailure()) return;
    reconlog rl;
    std::map<int, int32_t> quant;  // by coding-order frame: the quantiser of the attempt kept
    int coded = 0;
    loophooks hooks;
    hooks.picdone = [&](const picjob& job) {
      rl.take(r, job);
      quant[job.codedframe] = job.qx1000;
      ++coded;
    };
    pass1job(r, r.rec, form, hooks);
    ASSERT_EQ(r.rec.result, 0);
    ASSERT_EQ(r.job.command(), cmd_end);
    closerunfiles(r.files, r.flags);
    const std::vector<uint8_t> es = slurp(dir / "clip.m2v");
    EXPECT_GT(coded, 2 * frames);  // far too fine: most GOPs are coded again and again
    const streaminfo s = parsestream(es);
    EXPECT_EQ(s.bitrate, int64_t{maxkbits} * 1000);
    const std::vector<int> gops = expectbufferandmaximum(s, fps, maxkbits * 1000.0, quant);
    EXPECT_EQ(std::accumulate(gops.begin(), gops.end(), 0), frames);
    if (first.empty()) {
      first = es;
      expectdecodestorecon(es, rl, frames, 8);
    } else {
      EXPECT_TRUE(es == first);
    }
    endclip(r, dir);
  }
}

}  // namespace
}  // namespace ostrel
