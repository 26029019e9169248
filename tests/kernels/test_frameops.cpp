// Frame operations: every form of every level against plain formulas and the reference form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kernels/frameops.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using test::abuf;
using test::pattern;

// Reference for the 16x16 macroblock at (x, y). Slots 0..2 hold the sum, the SAD against b, and
// the sum of squares minus m(sum) for the even lines. Slots 3..5 hold the same for the odd lines,
// and slots 6..8 for the whole block.
std::array<int32_t, 9> plainfieldstat(const uint8_t* a, const uint8_t* b, int stride, int x, int y) {
  long long s[2] = {}, d[2] = {}, q[2] = {};
  for (int l = 0; l < 16; ++l)
    for (int c = 0; c < 16; ++c) {
      const int va = a[(y + l) * stride + x + c], vb = b[(y + l) * stride + x + c];
      s[l % 2] += va;
      d[l % 2] += std::abs(va - vb);
      q[l % 2] += va * va;
    }
  // m squares the truncated sum / 16. For a flat 255 field, the sum is 32640, sum / 16 = 2040 and
  // m = 4161600.
  auto m = [](long long sum) { return (sum / 16) * (sum / 16); };
  return {int32_t(s[0]), int32_t(d[0]), int32_t(q[0] - m(s[0])), int32_t(s[1]), int32_t(d[1]),
          int32_t(q[1] - m(s[1])), int32_t(s[0] + s[1]), int32_t(d[0] + d[1]),
          int32_t(q[0] + q[1] - m(s[0] + s[1]))};
}

// Positions (0,0), (16,16) and (48,32) include the last macroblock of the 64x48 frame, so reads at
// the right and bottom edges are checked. The named entry points are checked against the same
// reference.
TEST(frameops, mbfieldstat_of_every_level) {
  constexpr int W = 64, H = 48;
  test::framesize fs(W, H);
  std::mt19937 g(41);
  abuf<uint8_t> a(W * H), b(W * H);
  for (pattern pat : test::patterns) {
    for (int trial = 0; trial < 4; ++trial) {
      test::fill(a.data(), a.size(), g, pat);
      test::fill(b.data(), b.size(), g, pat);
      for (auto [x, y] : {std::pair{0, 0}, {16, 16}, {48, 32}}) {
        const auto want = plainfieldstat(a.data(), b.data(), W, x, y);
        for (int level : test::runlevels()) {
          std::array<int32_t, 9> out;
          frameops_table(level).mbfieldstat(a.data(), b.data(), x, y, out.data());
          EXPECT_EQ(out, want) << test::patname(pat) << " " << test::lvl(level);
        }
        std::array<int32_t, 9> named;
        mbfieldstat(a.data(), b.data(), x, y, named.data());
        EXPECT_EQ(named, want);
        mbfieldstatmmx(a.data(), b.data(), x, y, named.data());
        EXPECT_EQ(named, want);
      }
    }
  }
}

TEST(frameops, mbfieldstat_cases) {
  constexpr int W = 32;
  test::framesize fs(W, 16);
  abuf<uint8_t> a(W * 16), b(W * 16);
  for (int level : test::runlevels()) {
    std::array<int32_t, 9> out;
    // Flat 255: no activity, each field 64 v^2; identical planes: no differences.
    std::memset(a.data(), 255, a.size());
    std::memset(b.data(), 255, b.size());
    frameops_table(level).mbfieldstat(a.data(), b.data(), 16, 0, out.data());
    // Per field: 128 pixels of 255 give a sum of 32640 and squares of 8323200, and 8323200 -
    // 4161600 = 4161600. For the whole block, the sum is 65280, (65280 / 16)^2 = 16646400 and the
    // squares are also 16646400, which gives 0.
    EXPECT_EQ(out, (std::array<int32_t, 9>{32640, 0, 4161600, 32640, 0, 4161600, 65280, 0, 0}))
        << test::lvl(level);
    // Top field 255, bottom field 0.
    for (int l = 0; l < 16; ++l) std::memset(a.data() + l * W, l % 2 == 0 ? 255 : 0, W);
    frameops_table(level).mbfieldstat(a.data(), a.data(), 0, 0, out.data());
    EXPECT_EQ(out[2], 4161600) << test::lvl(level);
    EXPECT_EQ(out[5], 0) << test::lvl(level);
    EXPECT_EQ(out[8], 4161600) << test::lvl(level);
  }
}

TEST(frameops, sadbuf_counts_whole_steps_of_256_bytes) {
  std::mt19937 g(42);
  // Only whole 256-byte steps count. For example, n = 255 and n = 0 expect 0, and n = 300 compares
  // the first 256 bytes only.
  for (int n : {0, 16, 255, 256, 300, 512, 4096 + 64, 86400}) {
    // Both buffers end against a protected page.
    const int len = std::max(16, (n + 15) / 16 * 16);  // aligned, the last byte against the page
    test::fencedbuf a(len), b(len);
    for (pattern pat : test::patterns) {
      test::fill(a.data(), a.size(), g, pat);
      test::fill(b.data(), b.size(), g, pat);
      int want = 0;
      for (int i = 0; i < n / 256 * 256; ++i) want += std::abs(a.data()[i] - b.data()[i]);
      for (int level : test::runlevels())
        EXPECT_EQ(frameops_table(level).sadbuf(a.data(), b.data(), n), want)
            << "n " << n << " " << test::lvl(level);
    }
  }
}

TEST(frameops, mbsum_adds_the_macroblock) {
  constexpr int W = 48;
  test::framesize fs(W, 32);
  std::mt19937 g(43);
  abuf<uint8_t> p(W * 32);
  for (pattern pat : test::patterns) {
    test::fill(p.data(), p.size(), g, pat);
    int want = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) want += p[(16 + r) * W + 32 + c];
    for (int level : test::runlevels()) EXPECT_EQ(frameops_table(level).mbsum(p.data(), 32, 16), want);
  }
  std::memset(p.data(), 255, p.size());
  // All 256 pixels at 255 sum to 65280.
  for (int level : test::runlevels()) EXPECT_EQ(frameops_table(level).mbsum(p.data(), 0, 0), 65280);
}

TEST(frameops, widening_and_narrowing) {
  std::mt19937 g(44);
  for (int n : {32, 64, 1024 + 32}) {
    // The 32 elements past n act as a guard and must keep their fill values after each call.
    abuf<uint8_t> bytes(n + 32), back(n + 32);
    abuf<int16_t> words(n + 32);
    test::fill(bytes.data(), n, g, pattern::random);
    for (int level : test::runlevels()) {
      // The -3 fill is refreshed per level, so a write past n by one form cannot hide a write by
      // another.
      std::fill_n(words.data(), n + 32, int16_t{-3});
      frameops_table(level).widen8to16(bytes.data(), words.data(), n);
      int bad = 0;
      for (int i = 0; i < n; ++i) bad += words[i] != bytes[i];
      for (int i = n; i < n + 32; ++i) bad += words[i] != -3;
      EXPECT_EQ(bad, 0) << test::lvl(level);
    }
    // Signed 16-bit values clamp to 0..255.
    for (int i = 0; i < n; ++i) words[i] = static_cast<int16_t>(g());
    // The edge values sit at the front. -1 must clamp to 0, and 256 and 300 must clamp to 255, as
    // the three direct checks below show.
    const int16_t edges[] = {-1, 256, 300, 0, 255, -32768, 32767, 128};
    std::copy(std::begin(edges), std::end(edges), words.data());
    for (int level : test::runlevels()) {
      std::fill_n(back.data(), n + 32, uint8_t{77});
      frameops_table(level).narrow16to8(words.data(), back.data(), n);
      int bad = 0;
      for (int i = 0; i < n; ++i) bad += back[i] != std::clamp<int>(words[i], 0, 255);
      for (int i = n; i < n + 32; ++i) bad += back[i] != 77;
      EXPECT_EQ(bad, 0) << test::lvl(level);
      EXPECT_EQ(back[0], 0);
      EXPECT_EQ(back[1], 255);
      EXPECT_EQ(back[2], 255);
    }
  }
}

TEST(frameops, dpcm_and_its_inverse_wrap_in_16_bits_and_round_trip) {
  std::mt19937 g(45);
  struct size {
    int w, h;
  };
  for (size s : {size{8, 2}, size{16, 3}, size{24, 5}, size{720, 4}, size{360, 7}}) {
    const int n = s.w * s.h;
    abuf<int16_t> plane(n), res(n + 8), back(n + 8);
    // Full 16-bit range, so that the differences wrap; then the largest jumps.
    for (int i = 0; i < n; ++i) plane[i] = static_cast<int16_t>(g());
    // Every third element is forced to an extreme, alternating by index parity, so neighbours can
    // differ by 65535.
    for (int i = 0; i < n; i += 3) plane[i] = i % 2 ? 32767 : -32768;
    std::vector<int16_t> want(n);
    // Differences are reduced to 16 bits. For example, 32767 - (-32768) = 65535 wraps to -1.
    auto wrap = [](int v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); };
    // In the first row, the first four elements are copied and each later one is predicted from
    // the element four before. Every later row is predicted from the element directly above.
    for (int i = 0; i < s.w; ++i) want[i] = i < 4 ? plane[i] : wrap(plane[i] - plane[i - 4]);
    for (int i = s.w; i < n; ++i) want[i] = wrap(plane[i] - plane[i - s.w]);
    for (int level : test::runlevels()) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + test::lvl(level));
      // The fill value 5 at res[n] must survive, showing the forward pass stops at w x h.
      std::fill_n(res.data(), n + 8, int16_t{5});
      frameops_table(level).dpcmplane(plane.data(), res.data(), s.w, s.h);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), res.data()));
      EXPECT_EQ(res[n], 5);
      // Each inverse form is run on each forward form's output, so any pairing must give back the
      // original plane.
      for (int inv : test::runlevels()) {
        std::fill_n(back.data(), n + 8, int16_t{5});
        frameops_table(inv).undpcmplane(res.data(), back.data(), s.w, s.h);
        EXPECT_TRUE(std::equal(plane.begin(), plane.end(), back.data())) << "inverse at " << test::lvl(inv);
        EXPECT_EQ(back[n], 5);
      }
    }
  }
}

// A YUY2 frame of w x h pixels with the chroma of line l taken from `chroma(l, pixelpair, isv)`.
template <class F>
void makeyuy2(abuf<uint8_t>& in, int w, int h, std::mt19937& g, pattern pat, F chroma) {
  for (int l = 0; l < h; ++l)
    for (int p = 0; p < w / 2; ++p) {
      // Each pixel pair takes four bytes, laid out as luma, U, luma, V, and line l starts 2*w*l
      // bytes in.
      uint8_t* q = in.data() + 2 * w * l + 4 * p;
      q[0] = test::sample(g, pat);
      q[1] = chroma(l, p, false);
      q[2] = test::sample(g, pat);
      q[3] = chroma(l, p, true);
    }
}

struct planar {
  abuf<uint8_t> y, u, v;
  // The chroma planes hold w*h/2 samples plus a 16-byte tail, which clear fills with 0xEE to catch
  // overruns.
  planar(int w, int h) : y(w * h + 16), u(w * h / 2 + 16), v(w * h / 2 + 16) {}
  void clear() {
    std::fill(y.begin(), y.end(), 0xEE);
    std::fill(u.begin(), u.end(), 0xEE);
    std::fill(v.begin(), v.end(), 0xEE);
  }
};

TEST(frameops, yuy2_to_422) {
  std::mt19937 g(46);
  for (int n : {16, 32, 720 * 4}) {
    abuf<uint8_t> in(2 * n);
    for (pattern pat : test::patterns) {
      test::fill(in.data(), in.size(), g, pat);
      for (int level : test::runlevels()) {
        planar out(n, 2);
        out.clear();
        frameops_table(level).yuy2to422(in.data(), out.y.data(), out.u.data(), out.v.data(), n);
        int bad = 0;
        for (int i = 0; i < n; ++i) bad += out.y[i] != in[2 * i];
        // The U and V bytes of pixel pair i sit at offsets 4i + 1 and 4i + 3.
        for (int i = 0; i < n / 2; ++i) bad += out.u[i] != in[4 * i + 1] || out.v[i] != in[4 * i + 3];
        bad += out.y[n] != 0xEE || out.u[n / 2] != 0xEE || out.v[n / 2] != 0xEE;
        EXPECT_EQ(bad, 0) << "n " << n << " " << test::lvl(level);
      }
    }
  }
}

TEST(frameops, yuy2_to_420_progressive_and_interlaced) {
  std::mt19937 g(47);
  struct size {
    int w, h;
  };
  for (size s : {size{8, 4}, size{16, 8}, size{24, 12}, size{720, 16}}) {
    test::framesize fs(s.w, s.h);
    const int cw = s.w / 2;
    abuf<uint8_t> in(2 * s.w * s.h);
    for (pattern pat : test::patterns) {
      std::vector<uint8_t> ch(static_cast<size_t>(s.h) * cw * 2);
      for (auto& c : ch) c = test::sample(g, pat);
      // ch keeps the chroma for every line and pixel pair, so the expected output can be formed
      // from the same values makeyuy2 wrote.
      auto chroma = [&](int l, int p, bool isv) { return ch[(l * cw + p) * 2 + isv]; };
      makeyuy2(in, s.w, s.h, g, pat, chroma);
      for (int level : test::runlevels()) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + test::patname(pat) + " " +
                     test::lvl(level));
        planar out(s.w, s.h);
        for (bool interlaced : {false, true}) {
          out.clear();
          const auto& f = frameops_table(level);
          (interlaced ? f.yuy2to420i : f.yuy2to420)(in.data(), out.y.data(), out.u.data(), out.v.data());
          int bad = 0;
          for (int i = 0; i < s.w * s.h; ++i) bad += out.y[i] != in[2 * i];
          for (int k = 0; k < s.h / 2; ++k)
            for (int p = 0; p < cw; ++p)
              for (bool isv : {false, true}) {
                int want;
                if (!interlaced) {
                  want = (chroma(2 * k, p, isv) + chroma(2 * k + 1, p, isv) + 1) / 2;
                } else {
                  // The interlaced check takes lines in groups of four. An even k weights line g4
                  // three to one against line g4 + 2, and an odd k weights line g4 + 3 against
                  // line g4 + 1.
                  const int g4 = 4 * (k / 2);
                  const int near = k % 2 == 0 ? chroma(g4, p, isv) : chroma(g4 + 3, p, isv);
                  const int far = k % 2 == 0 ? chroma(g4 + 2, p, isv) : chroma(g4 + 1, p, isv);
                  want = (3 * near + far + 1) / 4;
                }
                bad += (isv ? out.v : out.u)[k * cw + p] != want;
              }
          bad += out.y[s.w * s.h] != 0xEE || out.u[cw * s.h / 2] != 0xEE || out.v[cw * s.h / 2] != 0xEE;
          EXPECT_EQ(bad, 0) << (interlaced ? "interlaced" : "progressive");
        }
      }
    }
  }
}

TEST(frameops, yuy2_chroma_rounding_cases) {
  test::framesize fs(8, 4);
  abuf<uint8_t> in(64);
  std::mt19937 g(48);
  struct chromacase {
    uint8_t l0, l1, l2, l3;
    bool interlaced;
    int wanttop;
  };
  // For example, (3*255 + 0 + 1) / 4 = 191, (0 + 255 + 1) / 4 = 64, and (3 + 0 + 1) / 4 = 1. The
  // last case averages 0 and 1 to 1.
  const chromacase cases[] = {{255, 9, 0, 9, true, 191}, {0, 9, 255, 9, true, 64}, {1, 9, 0, 9, true, 1},
                              {0, 1, 0, 1, false, 1}};
  for (const chromacase& k : cases) {
    const uint8_t lines[4] = {k.l0, k.l1, k.l2, k.l3};
    makeyuy2(in, 8, 4, g, pattern::random, [&](int l, int, bool) { return lines[l]; });
    for (int level : test::runlevels()) {
      planar out(8, 4);
      const auto& f = frameops_table(level);
      (k.interlaced ? f.yuy2to420i : f.yuy2to420)(in.data(), out.y.data(), out.u.data(), out.v.data());
      EXPECT_EQ(out.u[0], k.wanttop) << test::lvl(level);
      EXPECT_EQ(out.v[0], k.wanttop) << test::lvl(level);
    }
  }
}

// Partial sums: j holds positions 2j, 2j + 1 of every `group` bytes.
std::array<uint64_t, 8> plainssd(const uint8_t* a, const uint8_t* b, int n, int group) {
  std::array<uint64_t, 8> s{};
  for (int i = 0; i < n; ++i) s[(i % group) / 2] += static_cast<uint64_t>((a[i] - b[i]) * (a[i] - b[i]));
  return s;
}

TEST(frameops, ssdbuf_partial_sums_of_every_level) {
  std::mt19937 g(49);
  for (int n : {16, 32, 4096 + 16}) {
    test::fencedbuf a(n), b(n);
    for (pattern pat : test::patterns) {
      test::fill(a.data(), n, g, pat);
      test::fill(b.data(), n, g, pat);
      for (int level : test::runlevels()) {
        std::array<uint64_t, 8> out;
        // Every slot starts at 99, so a form must write all eight sums, zeros included.
        out.fill(99);
        frameops_table(level).ssdbuf(a.data(), b.data(), n, out.data());
        // Level 1 forms are expected to use groups of 8, and the others groups of 16.
        EXPECT_EQ(out, plainssd(a.data(), b.data(), n, level == 1 ? 8 : 16)) << "n " << n << " " << test::lvl(level);
      }
      // Identical buffers give eight zeros.
      for (int level : test::runlevels()) {
        std::array<uint64_t, 8> out;
        frameops_table(level).ssdbuf(a.data(), a.data(), n, out.data());
        EXPECT_EQ(out, (std::array<uint64_t, 8>{})) << test::lvl(level);
      }
    }
  }
}

TEST(frameops, ssdbuf_does_not_overflow_on_a_1080_line_plane_of_maximal_differences) {
  constexpr int n = 1920 * 1088;
  abuf<uint8_t> zero(n), full(n);
  std::fill(full.begin(), full.end(), uint8_t{255});
  for (int level : test::runlevels()) {
    std::array<uint64_t, 8> out;
    frameops_table(level).ssdbuf(zero.data(), full.data(), n, out.data());
    const int sums = level == 1 ? 4 : 8;
    uint64_t total = 0;
    for (int j = 0; j < 8; ++j) {
      // With n = 2088960, each of the eight sums is 261120 * 65025 = 16979328000. That is beyond
      // 32 bits, so the sums must be kept in 64 bits. Level 1 doubles each of its four sums.
      EXPECT_EQ(out[j], j < sums ? uint64_t{n} / sums * 65025 : 0) << j << " " << test::lvl(level);
      total += out[j];
    }
    EXPECT_EQ(total, uint64_t{n} * 65025) << test::lvl(level);
  }
}

TEST(frameops, named_kernels_run_the_form_of_the_level_in_force) {
  test::framesize fs(64, 16);
  std::mt19937 g(50);
  abuf<uint8_t> a(1024), b(1024);
  test::fill(a.data(), 1024, g, pattern::random);
  test::fill(b.data(), 1024, g, pattern::random);
  // The level in force is saved and put back at the end, since setsimdlevel changes it for later
  // tests.
  const int old = simdconf().level;
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    // The named sadbuf and mbsum are compared with the level 0 form. ssdbuf is compared with the
    // form of the level in force, since its partial-sum layout depends on the level.
    EXPECT_EQ(sadbuf(a.data(), b.data(), 1024), frameops_table(0).sadbuf(a.data(), b.data(), 1024));
    EXPECT_EQ(mbsum(a.data(), 16, 0), frameops_table(0).mbsum(a.data(), 16, 0));
    std::array<uint64_t, 8> s1, s2;
    ssdbuf(a.data(), b.data(), 1024, s1.data());
    frameops_table(level).ssdbuf(a.data(), b.data(), 1024, s2.data());
    EXPECT_EQ(s1, s2);
  }
  setsimdlevel(old);
}

}  // namespace
}  // namespace ostrel
