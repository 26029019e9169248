// Whole one-pass constant-quality encodes through the program: a moving clip made with ffmpeg's
// test sources (lossless, read by the script server's FFVideoSource), encoded with fixed GOP
// settings, then decoded by libavcodec and libmpeg2. Every frame must decode, in display order,
// close to the source; the GOPs in the stream must be the layouts of the lengths chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder/passes/goplayout.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testkit::frame;

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// One GOP as the stream carries it: closed_gop, and per picture in coding order its type and
// temporal reference.
struct streamgop {
  bool closed = false;
  std::vector<int> types, trefs;
};

std::vector<streamgop> gopsof(const std::vector<uint8_t>& es) {
  std::vector<streamgop> gops;
  for (std::size_t i = 0; i + 6 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if (code == 0xB8) {  // group_of_pictures_header: 25 bits time_code, then closed_gop
      gops.push_back({});
      gops.back().closed = (es[i + 7] & 0x40) != 0;
    } else if (code == 0x00 && !gops.empty()) {  // picture_header
      const int tref = (es[i + 4] << 2) | (es[i + 5] >> 6);
      const int type = (es[i + 5] >> 3) & 7;
      gops.back().trefs.push_back(tref);
      gops.back().types.push_back(type);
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

double psnry(const frame& a, const frame& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) {
    const double d = double(a.y[i]) - double(b.y[i]);
    se += d * d;
  }
  const double mse = se / double(a.y.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct encodecase {
  const char* name;
  const char* lavfi;  // ffmpeg source, w x h at a rate
  int width, height, frames;
  int goplen, bcount;
  const char* extra;  // more encoder arguments
  double minpsnr;     // every frame's luma PSNR at quantiser 4
};

class Encode : public ::testing::TestWithParam<encodecase> {};

TEST_P(Encode, DecodesCloseToTheSourceWithTheChosenGops) {
  const encodecase c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("ostrel_e2e_" + std::string(c.name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string src = "-f lavfi -i " + std::string(c.lavfi) + " -frames:v " + std::to_string(c.frames) +
                          " -pix_fmt yuv420p";
  ASSERT_EQ(run("ffmpeg -v error -y " + src + " -c:v ffv1 " + (dir / "src.mkv").string()), 0);
  ASSERT_EQ(run("ffmpeg -v error -y " + src + " -f rawvideo " + (dir / "src.yuv").string()), 0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\r\n";
  const std::string cmd = std::string(OSTREL_BIN_DIR) + "/ostrel -i " + (dir / "clip.avs").string() +
                          " -o " + (dir / "clip.m2v").string() + " -cq 4 -gop " + std::to_string(c.goplen) +
                          " " + std::to_string(c.bcount) + " -wait 0 -log " + (dir / "clip.log").string() +
                          " " + c.extra;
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
  for (int f = 0; f < c.frames; ++f) {
    const auto k = std::size_t(f);
    EXPECT_GE(psnry(avc[k], source[k]), c.minpsnr) << "frame " << f;
    EXPECT_GE(psnry(m2.frames[k], source[k]), c.minpsnr) << "frame " << f;
  }

  // The GOPs: never longer than the chosen length (the reader may end one early, and the last one
  // holds what is left), the first closed, every picture of a GOP coded in the order the layout gives.
  const std::vector<streamgop> gops = gopsof(es);
  ASSERT_FALSE(gops.empty());
  EXPECT_TRUE(gops.front().closed);
  int total = 0;
  for (std::size_t g = 0; g < gops.size(); ++g) {
    const int n = int(gops[g].types.size());
    total += n;
    EXPECT_LE(n, c.goplen) << "GOP " << g;
    goplayout lay;
    gopstruct(c.bcount, n, gops[g].closed, lay);
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(gops[g].types[std::size_t(k - 1)], lay.typeat(k)) << "GOP " << g << " position " << k;
      EXPECT_EQ(gops[g].trefs[std::size_t(k - 1)], lay.trefat(k)) << "GOP " << g << " position " << k;
    }
  }
  EXPECT_EQ(total, c.frames);
  fs::remove_all(dir);
}

// Quality bounds: a first run gave at least 49 dB on every frame at quantiser 4; the bound leaves
// room for coder changes but not for a wrong reference picture (about 25 dB).
INSTANTIATE_TEST_SUITE_P(
    Clips, Encode,
    ::testing::Values(
        encodecase{"pal_gop12_b2", "testsrc2=size=352x288:rate=25", 352, 288, 40, 12, 2, "", 40.0},
        // Open GOPs of three pictures with two B pictures: every later GOP's head B pictures
        // predict from the previous GOP's last anchor, which the I picture's slot would overwrite.
        encodecase{"early_b", "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005", 352, 288, 31, 3, 2, "", 40.0},
        encodecase{"ntsc_gop15_b3", "testsrc2=size=720x480:rate=30000/1001", 720, 480, 33, 15, 3, "-b3",
                   40.0},
        encodecase{"ip_only", "mandelbrot=size=352x288:rate=25", 352, 288, 23, 5, 0, "", 35.0}));

}  // namespace
}  // namespace ostrel
