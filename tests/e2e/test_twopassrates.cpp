// Two-pass encodes of a DVD-sized clip with a pan, a cut, fresh noise and a still picture, at three
// average bitrates under one maximum: the average lands on the target, no GOP goes over the
// maximum unless every picture of it had reached the coarsest quantiser, an independent model of
// the decoder's buffer never runs dry, every frame decodes in both reference decoders to the
// encoder's reconstruction, and the second pass keeps the first pass's GOPs. In-process, after the
// real set-up; long under the sanitizers, so only the plain build runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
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

#define NTSC "s=720x480:r=30000/1001"

struct ratecase {
  int kbits;
  bool decode;  // also decode every frame and compare it with the reconstruction
};

void PrintTo(const ratecase& c, std::ostream* os) { *os << c.kbits << " kbit/s"; }

class TwoPassRates : public ::testing::TestWithParam<ratecase> {};

TEST_P(TwoPassRates, AverageMaximumBufferAndDecode) {
  const ratecase c = GetParam();
  const int kbits = c.kbits, maxkbits = 8000, frames = 450;
  const double fps = 30000.0 / 1001.0;
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  clipopts o;
  // A zoom into a fractal, a cut to a grainy still picture panned slowly under fresh grain, a cut
  // to bars that never move, and a cut to another zoom. The second pass's feedback needs a few
  // dozen GOPs to settle on the plan: shorter clips of such different scenes land further off.
  o.lavfi = "mandelbrot=" NTSC ",trim=end_frame=120,format=yuv420p[a];"
            "testsrc2=" NTSC ",noise=alls=12:allf=u:all_seed=5,loop=loop=-1:size=1,scroll=h=0.003:v=0.001,"
            "noise=alls=4:allf=t:all_seed=6,trim=end_frame=120,format=yuv420p[b];"
            "smptebars=" NTSC ",trim=end_frame=60,format=yuv420p[c];"
            "mandelbrot=" NTSC ":start_scale=1,trim=end_frame=150,format=yuv420p[d];"
            "[a][b][c][d]concat=n=4[out0]";
  o.ini = {"*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  setupclip(h, dir, frames,
            {"-b", std::to_string(kbits), "-maxbitrate", std::to_string(maxkbits), "-2pass", "-gop", "15", "2"}, o);
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  ASSERT_EQ(r.job.command(), cmd_pass2);
  std::vector<int> p1gops;
  for (int g = 1; g <= r.count.gops; ++g) p1gops.push_back(r.mem.gopstats.pictures[std::size_t(g)]);

  reconlog rl;
  std::map<int, int32_t> quant;  // by coding-order frame: the quantiser of the attempt kept
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    if (c.decode) rl.take(r, job);
    quant[job.codedframe] = job.qx1000;
  };
  pass2job(r, r.rec, singleform, hooks);
  ASSERT_EQ(r.rec.result, 0);
  ASSERT_EQ(r.job.command(), cmd_end);
  closerunfiles(r.files, r.flags);
  const std::vector<uint8_t> es = slurp(dir / "clip.m2v");

  // The average over the whole file, headers included.
  const double avg = double(es.size()) * 8.0 * fps / frames / 1000.0;
  RecordProperty("kbits", std::to_string(avg));
  EXPECT_NEAR(avg, kbits, 0.03 * kbits);

  const streaminfo s = parsestream(es);
  EXPECT_EQ(s.bitrate, int64_t{maxkbits} * 1000);
  ASSERT_GT(s.vbvbits, 0);
  const std::vector<int> p2gops = expectbufferandmaximum(s, fps, maxkbits * 1000.0, quant);
  int coded = 0;
  for (int n : p2gops) coded += n;
  EXPECT_EQ(p2gops, p1gops);
  EXPECT_EQ(coded, frames);
  // The decoders' inverse DCTs drift from the encoder's by about a level per P picture of a chain
  // on this finely detailed clip (up to 6 by the fifth P picture): at most 8 levels apart.
  if (c.decode) expectdecodestorecon(es, rl, frames, 8);
  endclip(r, dir);
}

INSTANTIATE_TEST_SUITE_P(DvdRates, TwoPassRates, ::testing::Values(ratecase{2000, false}, ratecase{4000, true}, ratecase{6000, false}),
                         [](const ::testing::TestParamInfo<ratecase>& i) { return std::to_string(i.param.kbits); });

}  // namespace
}  // namespace ostrel
