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
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

#define NTSC "s=720x480:r=30000/1001"

// A picture of the stream: its type, its size from its picture_start_code to the next picture,
// GOP or sequence header (or the end), and the bits of the headers in front of it.
struct streampic {
  int type = 0;
  int64_t bits = 0;
  int64_t headerbits = 0;
};

struct streaminfo {
  int64_t bitrate = 0;   // bit/s, from the sequence header
  int64_t vbvbits = 0;   // vbv_buffer_size x 16384
  std::vector<std::vector<streampic>> gops;
};

streaminfo parse(const std::vector<uint8_t>& es) {
  streaminfo s;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) starts.push_back(i);
  int64_t pending = 0;  // header bytes since the last picture
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t at = starts[k];
    const uint8_t code = es[at + 3];
    if (code == 0xB3) {
      const uint32_t rate = uint32_t(es[at + 8]) << 10 | uint32_t(es[at + 9]) << 2 | es[at + 10] >> 6;
      const uint32_t vbv = uint32_t(es[at + 10] & 0x1F) << 5 | es[at + 11] >> 3;
      s.bitrate = int64_t{rate} * 400;
      s.vbvbits = int64_t{vbv} * 16384;
    }
    if (code == 0xB8) s.gops.emplace_back();
    if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) {
      // The length of what starts here, up to the next start code of one of these kinds.
      std::size_t end = es.size();
      for (std::size_t m = k + 1; m < starts.size(); ++m) {
        const uint8_t c2 = es[starts[m] + 3];
        if (c2 == 0x00 || c2 == 0xB3 || c2 == 0xB8 || c2 == 0xB7) {
          end = starts[m];
          break;
        }
      }
      const int64_t len = int64_t(end - at);
      if (code == 0x00 && !s.gops.empty()) {
        s.gops.back().push_back({(es[at + 5] >> 3) & 7, 8 * len, 8 * pending});
        pending = 0;
      } else if (code != 0x00) {
        pending += len;
      }
    }
  }
  return s;
}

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

  const streaminfo s = parse(es);
  EXPECT_EQ(s.bitrate, int64_t{maxkbits} * 1000);
  ASSERT_GT(s.vbvbits, 0);
  std::vector<int> p2gops;
  int coded = 0;
  int64_t fullness = s.vbvbits;  // the buffer starts full and fills at the maximum until full
  for (std::size_t g = 0; g < s.gops.size(); ++g) {
    const auto& pics = s.gops[g];
    p2gops.push_back(int(pics.size()));
    int64_t bits = 0;
    bool coarsest = true;
    for (std::size_t i = 0; i < pics.size(); ++i) {
      bits += pics[i].bits;
      coarsest = coarsest && quant.at(coded + int(i)) >= 30900;
      const int64_t out = pics[i].bits + pics[i].headerbits;
      EXPECT_GE(fullness, out) << "the buffer runs dry at GOP " << g << " picture " << i;
      fullness = std::min(s.vbvbits, fullness - out + int64_t(double(s.bitrate) / fps));
    }
    coded += int(pics.size());
    const double rate = double(bits) * fps / double(pics.size());
    if (!coarsest) EXPECT_LE(rate, maxkbits * 1000.0) << "GOP " << g;
  }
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
