// Whole one-pass constant-quality encodes through the program, the check that every table of clips
// shares: clips made with ffmpeg's test sources and filters (stored lossless and read by the script
// server's FFVideoSource), encoded with fixed GOP settings, then decoded by libavcodec and
// libmpeg2. Every frame must decode, in display order, close to the source; the GOPs in the stream
// must be the layouts of the lengths chosen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "encoder/passes/goplayout.h"
#include "tests/bitstream/streamkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testkit::frame;

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// One picture as the stream carries it: type and temporal reference from its header, and from its
// coding extension top_field_first, repeat_first_field and progressive_frame.
struct streampic {
  int type = 0, tref = 0;
  bool tff = false, rff = false, progressive = false;
};

// One GOP as the stream carries it: closed_gop, and its pictures in coding order.
struct streamgop {
  bool closed = false;
  std::vector<streampic> pics;
};

std::vector<streamgop> gopsof(const std::vector<uint8_t>& es) {
  std::vector<streamgop> gops;
  for (std::size_t i = 0; i + 8 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if (code == 0xB8) {  // group_of_pictures_header: 25 bits time_code, then closed_gop
      gops.push_back({});
      gops.back().closed = (es[i + 7] & 0x40) != 0;
    } else if (code == 0x00 && !gops.empty()) {  // picture_header
      streampic p;
      p.tref = (es[i + 4] << 2) | (es[i + 5] >> 6);
      p.type = (es[i + 5] >> 3) & 7;
      gops.back().pics.push_back(p);
    } else if (code == 0xB5 && (es[i + 4] >> 4) == 8 && !gops.empty() && !gops.back().pics.empty()) {
      // picture_coding_extension: id, four f_codes, intra_dc_precision and picture_structure
      // fill 24 bits; top_field_first is the next bit, repeat_first_field the sixth and
      // progressive_frame the eighth after it.
      gops.back().pics.back().tff = (es[i + 7] & 0x80) != 0;
      gops.back().pics.back().rff = (es[i + 7] & 0x02) != 0;
      gops.back().pics.back().progressive = (es[i + 8] & 0x80) != 0;
    }
  }
  return gops;
}

std::vector<frame> readyuv(const fs::path& p, int w, int h) {
  const std::vector<uint8_t> raw = slurp(p);
  const std::size_t ys = std::size_t(w) * h, cs = ys / 4, fsz = ys + 2 * cs;
  std::vector<frame> out;
  for (std::size_t o = 0; o + fsz <= raw.size(); o += fsz) {
    frame f;
    f.width = w, f.height = h, f.cwidth = w / 2, f.cheight = h / 2;
    f.y.assign(raw.begin() + long(o), raw.begin() + long(o + ys));
    f.u.assign(raw.begin() + long(o + ys), raw.begin() + long(o + ys + cs));
    f.v.assign(raw.begin() + long(o + ys + cs), raw.begin() + long(o + fsz));
    out.push_back(std::move(f));
  }
  return out;
}

// Luma PSNR of two frames of one size; 99 dB for equal frames.
double psnry(const frame& a, const frame& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) {
    const double d = double(a.y[i]) - double(b.y[i]);
    se += d * d;
  }
  const double mse = se / double(a.y.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The first `frames` frames of an ffmpeg lavfi graph (its output pad [out0] when it has several
// sources) in 4:2:0, written once as a lossless file behind "clip.avs" and as raw frames for the
// comparison ("src.yuv"): one ffmpeg run feeds both, so random sources agree in the two files.
void makeclip(const fs::path& dir, const std::string& lavfi, int frames) {
  const std::string out = " -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p ";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i '" + lavfi + "'" + out + "-c:v ffv1 " +
                (dir / "src.mkv").string() + out + "-f rawvideo " + (dir / "src.yuv").string()),
            0)
      << lavfi;
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\r\n";
}

// How the pictures must be coded: as the encoder finds them (not checked), all progressive
// frames, all interlaced frames with the given field first, or progressive frames shown by 3:2
// pulldown (top_field_first and repeat_first_field of display frame d from the cadence TFF with a
// repeated field, BFF, BFF with a repeated field, TFF, which runs on across GOPs).
enum class scan { found, progressive, tff, bff, pulldown };

struct encodecase {
  const char* name;
  const char* lavfi;  // ffmpeg source graph, width x height at a rate
  int width, height, frames;
  int goplen, bcount;
  const char* extra;  // more encoder arguments
  scan coded;       // progressive_frame and top_field_first of every picture
  bool closedgops;  // every GOP closed ("-closedgops")
  double minpsnr;   // every frame's luma PSNR at quantiser 4
};

// What a case encodes, as test listings show a parameter (rather than its bytes).
void PrintTo(const encodecase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << ", " << c.frames << " frames, -gop " << c.goplen << " " << c.bcount
      << (c.closedgops ? " -closedgops" : "") << (*c.extra ? " " : "") << c.extra;
}

class Encode : public ::testing::TestWithParam<encodecase> {};

TEST_P(Encode, DecodesCloseToTheSourceWithTheChosenGops) {
  const encodecase c = GetParam();
  // A folder of this run's own: other runs of the suite may encode the same case at the same time.
  const tempdir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeclip(dir, c.lavfi, c.frames));
  const std::string cmd = std::string(OSTREL_BIN_DIR) + "/ostrel -i " + (dir / "clip.avs").string() +
                          " -o " + (dir / "clip.m2v").string() + " -cq 4 -gop " + std::to_string(c.goplen) +
                          " " + std::to_string(c.bcount) + " -wait 0 -log " + (dir / "clip.log").string() +
                          (c.closedgops ? " -closedgops " : " ") + c.extra;
  ASSERT_EQ(run(cmd), 0) << cmd;

  const std::vector<uint8_t> es = slurp(dir / "clip.m2v");
  ASSERT_GT(es.size(), 4u);
  std::string errors;
  const std::vector<frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  const std::vector<frame> source = readyuv(dir / "src.yuv", c.width, c.height);
  ASSERT_EQ(int(source.size()), c.frames);
  ASSERT_EQ(int(avc.size()), c.frames);
  ASSERT_EQ(int(m2.frames.size()), c.frames);

  // Quality and order: each decoded frame is close to its own source frame, and closer to it than
  // to any other source frame within four places (the farthest a picture moves between coding and
  // display order), except neighbours equal to it (a still picture's frames).
  double worst = 99.0;
  for (const auto* decoded : {&avc, &m2.frames}) {
    const char* decoder = decoded == &avc ? "libavcodec" : "libmpeg2";
    for (int f = 0; f < c.frames; ++f) {
      const frame& got = (*decoded)[std::size_t(f)];
      const double own = psnry(got, source[std::size_t(f)]);
      worst = std::min(worst, own);
      EXPECT_GE(own, c.minpsnr) << decoder << " frame " << f;
      for (int g = std::max(f - 4, 0); g <= std::min(f + 4, c.frames - 1); ++g) {
        if (g == f || source[std::size_t(g)].y == source[std::size_t(f)].y) continue;
        EXPECT_GT(own, psnry(got, source[std::size_t(g)]))
            << decoder << " frame " << f << " is closer to source frame " << g;
      }
    }
  }
  RecordProperty("minpsnr", std::to_string(worst));

  // The GOPs: never longer than the chosen length (the reader may end one early, at a cut, and the
  // last one holds what is left), the first closed and all closed when asked, every picture of a
  // GOP coded in the order the layout gives, and coded as progressive or interlaced frames as asked.
  const std::vector<streamgop> gops = gopsof(es);
  ASSERT_FALSE(gops.empty());
  EXPECT_TRUE(gops.front().closed);
  int total = 0;
  int cadenceat = 0;  // display frames of the GOPs before
  for (std::size_t g = 0; g < gops.size(); ++g) {
    const int n = int(gops[g].pics.size());
    total += n;
    EXPECT_LE(n, c.goplen) << "GOP " << g;
    if (c.closedgops) {
      EXPECT_TRUE(gops[g].closed) << "GOP " << g;
    }
    goplayout lay;
    gopstruct(c.bcount, n, gops[g].closed, lay);
    for (int k = 1; k <= n; ++k) {
      const streampic& p = gops[g].pics[std::size_t(k - 1)];
      EXPECT_EQ(p.type, lay.typeat(k)) << "GOP " << g << " position " << k;
      EXPECT_EQ(p.tref, lay.trefat(k)) << "GOP " << g << " position " << k;
      if (c.coded == scan::progressive || c.coded == scan::pulldown) {
        EXPECT_TRUE(p.progressive) << "GOP " << g << " position " << k;
      }
      if (c.coded == scan::pulldown) {
        const int d = cadenceat + p.tref;
        constexpr bool tff[4] = {true, false, false, true}, rff[4] = {true, false, true, false};
        EXPECT_EQ(p.tff, tff[d % 4]) << "display frame " << d;
        EXPECT_EQ(p.rff, rff[d % 4]) << "display frame " << d;
      } else {
        EXPECT_FALSE(p.rff) << "GOP " << g << " position " << k;
      }
      if (c.coded == scan::tff || c.coded == scan::bff) {
        EXPECT_FALSE(p.progressive) << "GOP " << g << " position " << k;
        EXPECT_EQ(p.tff, c.coded == scan::tff) << "GOP " << g << " position " << k;
      }
    }
    cadenceat += n;
  }
  EXPECT_EQ(total, c.frames);
}

// Sources. PAL is 720x576 at 25 Hz, NTSC 720x480 at 30000/1001 Hz; an interlaced clip is a
// moving source at twice the rate woven into combed frames, one field from each source frame.

}  // namespace
}  // namespace ostrel
