// The block coders and the 8x8 helpers: the quantiser cases; every level against the reference on
// random blocks, quantisers, matrices and dead zones, and the reference against an independent
// model (the rounding rule of the quantiser, ISO/IEC 13818-2 inverse quantisation with its
// saturation and mismatch control); the coded-block-pattern bit; field forms on planes whose
// other lines are unreadable.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "kernels/blkcoder.h"
#include "kernels/transform.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using test::abuf;

// ---- quantiser tables ----

struct quanttab {
  qtable w, r;  // weights and reciprocals floor(65535 / w)
};

quanttab maketab(const std::array<int, 64>& v) {
  quanttab t;
  for (int i = 0; i < 64; ++i) {
    t.w.w[i] = static_cast<uint16_t>(v[i]);
    t.r.w[i] = static_cast<uint16_t>(65535 / v[i]);
  }
  return t;
}

quanttab flat(int w) {
  std::array<int, 64> v;
  v.fill(w);
  return maketab(v);
}

quanttab randomtab(std::mt19937& g, int lo, int hi) {
  std::array<int, 64> v;
  for (int& x : v) x = lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1));
  return maketab(v);
}

// The default intra matrix of ISO/IEC 13818-2, raster order.
constexpr std::array<int, 64> isointra = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// The encoder's "mpeg" non-intra matrix and one of its intra matrices.
constexpr std::array<int, 64> mpegnonintra = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};
constexpr std::array<int, 64> rivelo3 = {
    8,  10, 10, 12, 13, 15, 16, 20, 10, 10, 12, 15, 17, 19, 20, 20, 10, 12, 15, 17, 19, 20,
    20, 23, 12, 15, 17, 19, 20, 20, 25, 25, 13, 17, 19, 20, 23, 25, 25, 27, 15, 19, 20, 23,
    25, 27, 27, 30, 16, 20, 20, 25, 25, 27, 30, 35, 20, 20, 23, 25, 27, 30, 35, 45};

// Every table a property test draws from: the ISO defaults, flat ones, the encoder's, random
// weights in the built-in range and over the whole 1..255 a custom matrix may hold.
std::vector<quanttab> tablepool(std::mt19937& g) {
  return {maketab(isointra), maketab(mpegnonintra), maketab(rivelo3), flat(16), flat(8), flat(255),
          randomtab(g, 8, 144), randomtab(g, 8, 255), randomtab(g, 1, 255), randomtab(g, 1, 16)};
}

// quantiser_scale values: the non-linear column of ISO/IEC 13818-2 Table 7-6 and the linear one.
constexpr int nonlinearq[] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22, 24,
                              28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
int drawq(std::mt19937& g) {
  return g() % 2 ? nonlinearq[g() % std::size(nonlinearq)] : 2 * (1 + static_cast<int>(g() % 31));
}

// Sets the intra rounding pair for a test and puts back the pair in force before it.
class intrapair {
 public:
  intrapair(int a, int b) : old_(simdconf()) { setintraround(a, b); }
  ~intrapair() { setintraround(old_.roundmul, old_.roundadd); }
  intrapair(const intrapair&) = delete;
  intrapair& operator=(const intrapair&) = delete;

 private:
  simdcfg old_;
};

blkwork makework(int intrathreshold, int interthreshold) {
  blkwork w{};
  std::fill(std::begin(w.dzintra), std::end(w.dzintra), static_cast<int16_t>(intrathreshold));
  std::fill(std::begin(w.dzinter), std::end(w.dzinter), static_cast<int16_t>(interthreshold));
  return w;
}

// ---- the independent model ----

using block = std::array<int16_t, 64>;

// The coefficients the coders see (the transform has its own checker).
block coefs(const block& samples) {
  alignas(16) int16_t in[64], out[64];
  std::copy(samples.begin(), samples.end(), in);
  fdct8ref(in, out);
  block f;
  std::copy(out, out + 64, f.begin());
  return f;
}

// The exact quotient that the quantiser approximates from below: ((32 m + W / 2) / W + rnd) / (2q)
// with m = |F| (0 inside the dead zone), at most 2047.
int exactmag(int f, int w, int q, int rnd, int threshold) {
  int m = std::abs(f);
  if (m <= threshold) m = 0;
  return std::min(((32 * m + w / 2) / w + rnd) / (2 * q), 2047);
}

// A level is the exact quotient or one below it, with the sign of F.
::testing::AssertionResult withinrule(int level, int f, int w, int q, int rnd, int threshold) {
  const int e = exactmag(f, w, q, rnd, threshold);
  const int mag = std::abs(level);
  if (f == 0 && level != 0) return ::testing::AssertionFailure() << "level " << level << " for F = 0";
  if (level != 0 && (level < 0) != (f < 0)) return ::testing::AssertionFailure() << "sign of " << level << " for F " << f;
  if (mag > e || mag < e - 1)
    return ::testing::AssertionFailure() << "level " << level << " for F " << f << " W " << w << " q " << q
                                         << " rnd " << rnd << " T " << threshold << ": exact " << e;
  return ::testing::AssertionSuccess();
}

// The intra DC level: |F| / (8 >> dc precision) rounded half away from zero.
int dclevel(int f0, int dcprec) {
  const int d = 8 >> dcprec;
  const int mag = (std::abs(f0) + d / 2) / d;
  return f0 < 0 ? -mag : mag;
}

// What a decoder computes (ISO/IEC 13818-2 7.4): inverse quantisation, saturation to -2048..2047,
// mismatch control on the last coefficient (left out when `control` is false), inverse transform.
// The intra DC is centred on 0 (the coders' levels omit the 128 << dc precision that the stream
// adds). `toggled` tells whether the mismatch control changes the last coefficient.
// `lowest` is the lower saturation bound (a test passes -2047 to show what a symmetric clamp gives).
block isodecode(const coefblk& lv, const qtable& w, int q, bool intra, int dcprec, bool control = true,
                bool* toggled = nullptr, int lowest = -2048) {
  alignas(16) int16_t d[64];
  int sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int l = lv.c[i];
    int v;
    if (intra && i == 0) {
      v = l * (8 >> dcprec);
    } else if (intra) {
      v = (2 * l * w.w[i] * q) / 32;  // C++ division truncates towards zero, as the standard's "/"
    } else {
      v = l == 0 ? 0 : ((2 * l + (l > 0 ? 1 : -1)) * w.w[i] * q) / 32;
    }
    v = std::clamp(v, lowest, 2047);
    d[i] = static_cast<int16_t>(v);
    sum += v;
  }
  const bool even = sum % 2 == 0;
  if (even && control) d[63] = static_cast<int16_t>(d[63] % 2 != 0 ? d[63] - 1 : d[63] + 1);
  if (toggled) *toggled = even;
  idct8ref(d, d);
  block o;
  std::copy(d, d + 64, o.begin());
  return o;
}

// ---- planes whose chosen lines are unreadable ----

// `lines` lines of `datapages` readable pages each, every line followed by guard pages up to
// `pagesperline` pages, a guard page before the first line; `hide` makes a line unreadable.
class pagedplane {
 public:
  pagedplane(int lines, int pagesperline, int datapages) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    stride_ = page_ * pagesperline;
    bytes_ = stride_ * lines + 2 * page_;
    void* m = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(m);
    datab_ = page_ * datapages;
    for (int y = 0; y < lines; ++y)
      if (mprotect(line(y), datab_, PROT_READ | PROT_WRITE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~pagedplane() { munmap(map_, bytes_); }
  pagedplane(const pagedplane&) = delete;
  pagedplane& operator=(const pagedplane&) = delete;

  uint8_t* base() { return map_ + page_; }
  uint8_t* line(int y) { return base() + static_cast<ptrdiff_t>(y) * stride_; }
  size_t stride() const { return stride_; }
  size_t width() const { return datab_; }  // readable bytes of a line
  void hide(int y) {
    if (mprotect(line(y), datab_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }

 private:
  size_t page_, stride_ = 0, bytes_ = 0, datab_ = 0;
  uint8_t* map_ = nullptr;
};

// ---- the quantiser cases ----

// A block of samples whose coefficient at `index` (0 the DC, -1 any AC position) equals f: intra
// blocks are pixels, non-intra ones residuals. Found by a seeded search over flat blocks with
// growing noise; the index found is returned through `at`.
block realise(bool intra, int index, int f, int* at) {
  std::mt19937 g(static_cast<unsigned>(1000 + f + 7 * index));
  const int centre = intra ? 128 : 0;
  const int lo = intra ? 0 : -255, hi = 255;
  for (int trial = 0; trial < 200000; ++trial) {
    const int radius = index == 0 ? trial % 4 : 1 + trial % 64;
    const int mean = index == 0 ? centre + (f >= 0 ? (f + 4) / 8 : -((-f + 4) / 8)) : centre;
    block s;
    for (int16_t& v : s)
      v = static_cast<int16_t>(std::clamp(mean + static_cast<int>(g() % (2 * radius + 1)) - radius, lo, hi));
    block samples = s;
    if (intra)
      for (int16_t& v : s) v = static_cast<int16_t>(v - 128);
    const block c = coefs(s);
    for (int i = (index < 0 ? 1 : index); i < (index < 0 ? 64 : index + 1); ++i)
      if (c[i] == f) {
        *at = i;
        return samples;
      }
  }
  throw std::runtime_error("no block found");
}

struct qcase {
  const char* what;
  bool intra;
  int index;  // 0 the DC, -1 any AC position
  int f, w, q, threshold, dcprec, level;
};

const qcase qcases[] = {
    {"reciprocal gives 0 where exact division gives 1", true, -1, 2, 16, 3, 0, 0, 0},
    {"one more gives 1", true, -1, 3, 16, 3, 0, 0, 1},
    {"intra AC", true, -1, 100, 16, 4, 0, 0, 25},
    {"negative intra AC", true, -1, -100, 16, 4, 0, 0, -25},
    {"intra AC at the threshold", true, -1, 3, 16, 1, 3, 0, 0},
    {"negative intra AC at the threshold", true, -1, -3, 16, 1, 3, 0, 0},
    {"intra AC above the threshold", true, -1, 4, 16, 1, 3, 0, 4},
    {"negative intra AC above the threshold", true, -1, -4, 16, 1, 3, 0, -4},
    {"DC rounds half away from zero", true, 0, -4, 16, 1, 0, 0, -1},
    {"DC below a half", true, 0, 3, 16, 1, 0, 0, 0},
    {"DC of a black block", true, 0, -1024, 16, 1, 0, 0, -128},
    {"DC of a white block", true, 0, 1016, 16, 1, 0, 0, 127},
    {"DC at precision 1", true, 0, 6, 16, 1, 0, 1, 2},
    {"negative DC at precision 1", true, 0, -6, 16, 1, 0, 1, -2},
    {"DC at precision 3 is F", true, 0, -517, 16, 1, 0, 3, -517},
    {"DC ignores the threshold", true, 0, 3, 16, 1, 6, 3, 3},
    {"non-intra DC of a full residual", false, 0, 2040, 16, 1, 0, 0, 2039},
    {"non-intra DC clamped to 2047", false, 0, 2040, 8, 1, 0, 0, 2047},
    {"negative non-intra DC clamped", false, 0, -2040, 8, 1, 0, 0, -2047},
    {"non-intra without rounding term", false, 0, 8, 16, 2, 0, 0, 4},
    {"non-intra one below", false, -1, 7, 16, 2, 0, 0, 3},
    {"non-intra at the threshold", false, -1, 2, 16, 1, 2, 0, 0},
    {"non-intra above the threshold", false, -1, 3, 16, 1, 2, 0, 3},
    {"non-intra DC in the dead zone", false, 0, -2, 16, 1, 2, 0, 0},
};

TEST(blkcoder, quantiser_cases) {
  intrapair pair(48, 32);
  for (const qcase& c : qcases) {
    int at = 0;
    const block s = realise(c.intra, c.index, c.f, &at);
    const quanttab t = flat(c.w);
    for (int level : test::runlevels()) {
      const blkcoder_funcs& fn = blkcoder_table(level);
      alignas(16) uint8_t plane[64];
      alignas(16) int16_t resid[64];
      for (int i = 0; i < 64; ++i) {
        plane[i] = static_cast<uint8_t>(s[i]);
        resid[i] = s[i];
      }
      blkwork work = makework(c.intra ? c.threshold : 0, c.intra ? 0 : c.threshold);
      coefblk lv;
      uint8_t cbp = 0;
      if (c.intra)
        fn.intra(plane, 0, 0, 8, &lv, &t.w, &t.r, c.q, c.dcprec, nullptr, 0, 0, &work);
      else
        fn.nonintra(resid, plane, 0, 0, 8, &lv, &t.w, &t.r, c.q, 0, &cbp, nullptr, 0, 0, &work);
      EXPECT_EQ(lv.c[at], c.level) << c.what << ", position " << at << ", " << test::lvl(level);
    }
  }
}

// A flat block of v: level[0] = (v - 128) << dc precision, 63 zero levels, and the reconstruction
// is v again in both modes (the mismatch control's change of D[63] does not show).
TEST(blkintra, flat_blocks_code_to_the_dc_alone_and_reconstruct_exactly) {
  intrapair pair(48, 32);
  const quanttab t = maketab(isointra);
  blkwork work = makework(6, 0);
  alignas(16) uint8_t src[64], plane[64];
  for (int level : test::runlevels()) {
    for (int v = 0; v < 256; ++v) {
      for (int dcprec = 0; dcprec < 4; ++dcprec) {
        std::fill(std::begin(src), std::end(src), static_cast<uint8_t>(v));
        coefblk lv;
        cblk8 trial;
        blkcoder_table(level).intra(src, 0, 0, 8, &lv, &t.w, &t.r, 1 + v % 112, dcprec, trial.px, 1, 0, &work);
        ASSERT_EQ(lv.c[0], (v - 128) * (1 << dcprec)) << v << " " << test::lvl(level);
        for (int i = 1; i < 64; ++i) ASSERT_EQ(lv.c[i], 0) << v << " " << i;
        for (uint8_t p : trial.px) ASSERT_EQ(p, v) << "mode 1, " << v << " " << test::lvl(level);
        std::fill(std::begin(plane), std::end(plane), uint8_t{0});
        blkcoder_table(level).intra(src, 0, 0, 8, &lv, &t.w, &t.r, 31, dcprec, plane, 2, 0, &work);
        for (uint8_t p : plane) ASSERT_EQ(p, v) << "mode 2, " << v << " " << test::lvl(level);
      }
    }
  }
}

// ---- property tests: every level against the reference, the reference against the model ----

enum class content { random, smooth, flat, extremes };

// `rows` rows of 8 pixels of a kind, `rowstep` lines apart.
void fillblock(std::mt19937& g, content k, uint8_t* p, int stride, int rows, int rowstep) {
  const int base = static_cast<int>(g() % 256), gx = static_cast<int>(g() % 33) - 16, gy = static_cast<int>(g() % 33) - 16;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 8; ++c) {
      int v = 0;
      switch (k) {
        case content::random: v = static_cast<int>(g() % 256); break;
        case content::smooth: v = base + (gx * c + gy * r) / 4 + static_cast<int>(g() % 7) - 3; break;
        case content::flat: v = base; break;
        case content::extremes: v = (g() % 2) ? 255 : 0; break;
      }
      p[static_cast<ptrdiff_t>(r) * rowstep * stride + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

content drawcontent(std::mt19937& g) { return static_cast<content>(g() % 4); }

// The rounding pairs the intra tests run: the encoder's, none, and terms large enough that a
// coefficient inside the dead zone still gives a level (the sign forms must agree there too).
struct roundpair {
  int a, b;
};
constexpr roundpair roundpairs[] = {{48, 32}, {48, 32}, {48, 32}, {0, 0}, {64, 63}, {160, 0}};

TEST(blkintra, every_level_equals_the_reference_and_the_model) {
  constexpr int stride = 72, lines = 40;
  std::mt19937 g(71);
  const std::vector<quanttab> tabs = tablepool(g);
  abuf<uint8_t> src(stride * lines), before(stride * lines), refout(stride * lines), out(stride * lines);
  int toggles = 0, mattered = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const roundpair rp = roundpairs[g() % std::size(roundpairs)];
    intrapair pair(rp.a, rp.b);
    const quanttab& t = tabs[g() % tabs.size()];
    const int q = drawq(g), threshold = static_cast<int>(g() % 7), dcprec = static_cast<int>(g() % 4);
    const int mode = static_cast<int>(g() % 5) - 1;  // -1 acts as 0, 3 as 2
    const int field = static_cast<int>(g() % 2);
    const int x = static_cast<int>(g() % (stride - 7)), y = static_cast<int>(g() % (lines - (field ? 15 : 8)));
    test::fill(src.data(), src.size(), g, test::pattern::random);
    fillblock(g, drawcontent(g), src.data() + x + y * stride, stride, 8, field + 1);
    test::fill(before.data(), before.size(), g, test::pattern::random);
    blkwork work = makework(threshold, 6 - threshold);

    // The reference against the model.
    std::copy(before.begin(), before.end(), refout.begin());
    coefblk reflv;  // mode 1: a cblk8 at the start of the target buffer
    blkintraref(src.data(), x, y, stride, &reflv, &t.w, &t.r, q, dcprec, refout.data(), mode, field, &work);
    block s;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) s[8 * r + c] = static_cast<int16_t>(src[x + c + (y + r * (field + 1)) * stride] - 128);
    const block f = coefs(s);
    const int rnd = intraroundterm(q);
    ASSERT_EQ(reflv.c[0], dclevel(f[0], dcprec)) << "trial " << trial;
    for (int i = 1; i < 64; ++i)
      ASSERT_TRUE(withinrule(reflv.c[i], f[i], t.w.w[i], q, rnd, threshold)) << "position " << i << " trial " << trial;
    std::vector<uint8_t> want(before.begin(), before.end());
    if (mode >= 1) {
      bool toggled = false;
      const block o = isodecode(reflv, t.w, q, true, dcprec, true, &toggled);
      toggles += toggled;
      // Without the mismatch control some reconstructions differ: the check below can see it.
      mattered += isodecode(reflv, t.w, q, true, dcprec, false) != o;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const auto px = static_cast<uint8_t>(std::clamp(int{o[8 * r + c]}, -128, 127) + 128);
          if (mode == 1)
            want[8 * r + c] = px;
          else
            want[x + c + (y + r * (field + 1)) * stride] = px;
        }
    }
    ASSERT_TRUE(std::equal(want.begin(), want.end(), refout.begin())) << "reconstruction, trial " << trial;

    // Every level against the reference.
    for (int level : test::runlevels()) {
      std::copy(before.begin(), before.end(), out.begin());
      coefblk lv;
      blkwork w2 = work;
      blkcoder_table(level).intra(src.data(), x, y, stride, &lv, &t.w, &t.r, q, dcprec, out.data(), mode, field, &w2);
      ASSERT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << "levels, trial " << trial << " " << test::lvl(level);
      ASSERT_TRUE(std::equal(out.begin(), out.end(), refout.begin())) << "target, trial " << trial << " " << test::lvl(level);
    }
  }
  EXPECT_GT(toggles, 0);
  EXPECT_GT(mattered, 0);
}

TEST(blknonintra, every_level_equals_the_reference_and_the_model) {
  constexpr int stride = 64, lines = 40;  // samples of the residual plane, bytes of the others
  std::mt19937 g(72);
  const std::vector<quanttab> tabs = tablepool(g);
  abuf<int16_t> resid(stride * lines);
  abuf<uint8_t> cur(stride * lines), pred(stride * lines), before(stride * lines), refout(stride * lines),
      out(stride * lines);
  int toggles = 0, mattered = 0, coded = 0, uncoded = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const quanttab& t = tabs[g() % tabs.size()];
    const int q = drawq(g), threshold = static_cast<int>(g() % 7);
    const int mode = static_cast<int>(g() % 5) - 1;
    const int field = static_cast<int>(g() % 2);
    const int x = 8 * static_cast<int>(g() % (stride / 8)), y = static_cast<int>(g() % (lines - (field ? 15 : 8)));
    const int cbpbit = static_cast<int>(g() % 8);
    const auto cbpbefore = static_cast<uint8_t>(g());
    // The residual of a current block against its prediction: near (a smooth block against a
    // shifted copy of itself), or any two blocks, or all-zero.
    test::fill(pred.data(), pred.size(), g, test::pattern::random);
    const content kind = drawcontent(g);
    fillblock(g, kind, pred.data() + x + y * stride, stride, 8, field + 1);
    std::copy(pred.begin(), pred.end(), cur.begin());
    const int variant = static_cast<int>(g() % 3);
    if (variant == 1) fillblock(g, drawcontent(g), cur.data() + x + y * stride, stride, 8, field + 1);
    if (variant == 2)
      for (int i = 0; i < stride * lines; ++i) cur[i] = static_cast<uint8_t>(std::clamp(pred[i] + static_cast<int>(g() % 9) - 4, 0, 255));
    for (int i = 0; i < stride * lines; ++i) resid[i] = static_cast<int16_t>(cur[i] - pred[i]);
    test::fill(before.data(), before.size(), g, test::pattern::random);
    blkwork work = makework(6 - threshold, threshold);

    std::copy(before.begin(), before.end(), refout.begin());
    coefblk reflv;
    uint8_t refcbp = cbpbefore;
    blknonintraref(resid.data(), pred.data(), x, y, stride, &reflv, &t.w, &t.r, q, cbpbit, &refcbp, refout.data(),
                   mode, field, &work);
    block s;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) s[8 * r + c] = resid[x + c + (y + r * (field + 1)) * stride];
    const block f = coefs(s);
    bool any = false;
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(withinrule(reflv.c[i], f[i], t.w.w[i], q, 0, threshold)) << "position " << i << " trial " << trial;
      any = any || reflv.c[i] != 0;
    }
    (any ? coded : uncoded)++;
    const unsigned bit = 1u << cbpbit;
    ASSERT_EQ(refcbp, (cbpbefore & ~bit) | (any ? bit : 0)) << "cbp, trial " << trial;
    std::vector<uint8_t> want(before.begin(), before.end());
    if (mode >= 1) {
      block o{};  // an uncoded block is its prediction
      if (any) {
        bool toggled = false;
        o = isodecode(reflv, t.w, q, false, 0, true, &toggled);
        toggles += toggled;
        mattered += isodecode(reflv, t.w, q, false, 0, false) != o;
      }
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const int at = x + c + (y + r * (field + 1)) * stride;
          const auto px = static_cast<uint8_t>(std::clamp(pred[at] + o[8 * r + c], 0, 255));
          want[mode == 1 ? 8 * r + c : at] = px;
        }
    }
    ASSERT_TRUE(std::equal(want.begin(), want.end(), refout.begin())) << "reconstruction, trial " << trial;

    for (int level : test::runlevels()) {
      std::copy(before.begin(), before.end(), out.begin());
      coefblk lv;
      uint8_t cbp = cbpbefore;
      blkwork w2 = work;
      blkcoder_table(level).nonintra(resid.data(), pred.data(), x, y, stride, &lv, &t.w, &t.r, q, cbpbit, &cbp,
                                     out.data(), mode, field, &w2);
      ASSERT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << "levels, trial " << trial << " " << test::lvl(level);
      ASSERT_EQ(cbp, refcbp) << "cbp, trial " << trial << " " << test::lvl(level);
      ASSERT_TRUE(std::equal(out.begin(), out.end(), refout.begin())) << "target, trial " << trial << " " << test::lvl(level);
    }
  }
  EXPECT_GT(toggles, 0);
  EXPECT_GT(mattered, 0);
  EXPECT_GT(coded, 0);
  EXPECT_GT(uncoded, 0);
}

// Near-full-scale residuals at the largest quantiser: the dequantised DC passes 2047, and a
// decoder saturates it to 2047 or -2048 (not -2047); the reconstruction must be the decoder's.
// AC weights of 1 keep the texture of the lighter samples, so that the reconstruction is not
// clamped flat and the negative block shows the difference.
TEST(blknonintra, dequantised_values_saturate_as_a_decoder_does) {
  std::array<int, 64> wv;
  wv.fill(1);
  wv[0] = 16;
  const quanttab t = maketab(wv);
  blkwork work = makework(0, 0);
  alignas(16) int16_t resid[64];
  alignas(16) uint8_t pred[64];
  for (int sign : {1, -1}) {
    for (int i = 0; i < 64; ++i) {
      resid[i] = static_cast<int16_t>(sign * (i % 3 == 0 ? 250 : 255));
      pred[i] = static_cast<uint8_t>(sign > 0 ? 0 : 255);
    }
    for (int level : test::runlevels()) {
      coefblk lv;
      cblk8 trial;
      uint8_t cbp = 0;
      blkcoder_table(level).nonintra(resid, pred, 0, 0, 8, &lv, &t.w, &t.r, 112, 5, &cbp, trial.px, 1, 0, &work);
      ASSERT_GT((2 * std::abs(lv.c[0]) + 1) * 16 * 112 / 32, 2048) << "the DC must saturate";
      const block o = isodecode(lv, t.w, 112, false, 0);
      const block sym = isodecode(lv, t.w, 112, false, 0, true, nullptr, -2047);
      bool differs = false;  // a clamp to -2047 gives another picture
      for (int i = 0; i < 64; ++i) {
        const int px = std::clamp(pred[i] + o[i], 0, 255);
        differs = differs || px != std::clamp(pred[i] + sym[i], 0, 255);
        EXPECT_EQ(trial.px[i], px) << "sign " << sign << " " << i << " " << test::lvl(level);
      }
      EXPECT_EQ(differs, sign < 0);
      EXPECT_EQ(cbp, 1 << 5);
    }
  }
}

// The coded-block-pattern byte keeps its other bits: bit 3 set beforehand stays set when bit 2 is
// written for an uncoded block (a zero residual, or one wholly inside the dead zone) and for a
// coded one; the prediction is copied for an uncoded block.
TEST(blknonintra, cbp_bit_alone_changes) {
  const quanttab t = maketab(mpegnonintra);
  alignas(16) int16_t resid[64];
  alignas(16) uint8_t pred[64];
  std::mt19937 g(73);
  test::fill(pred, 64, g, test::pattern::random);
  // A residual of one sample: small coefficients everywhere, which code at quantiser_scale 2
  // without a dead zone and vanish in a dead zone of 6.
  const struct {
    const char* what;
    int spike, threshold;
    bool coded;
  } cases[] = {{"zero residual", 0, 0, false}, {"inside the dead zone", 12, 6, false}, {"coded", 12, 0, true}};
  for (const auto& c : cases) {
    std::fill(std::begin(resid), std::end(resid), int16_t{0});
    resid[8 * 3 + 4] = static_cast<int16_t>(c.spike);
    block s;
    std::copy(std::begin(resid), std::end(resid), s.begin());
    const block f = coefs(s);
    ASSERT_LE(*std::max_element(f.begin(), f.end(), [](int a, int b) { return std::abs(a) < std::abs(b); }), 6);
    blkwork work = makework(0, c.threshold);
    for (int level : test::runlevels()) {
      for (int mode = 0; mode <= 2; ++mode) {
        coefblk lv;
        uint8_t cbp = 0x0C;  // bits 2 and 3
        cblk8 trial{};
        alignas(16) uint8_t plane[64] = {};
        uint8_t* target = mode == 1 ? trial.px : plane;
        blkcoder_table(level).nonintra(resid, pred, 0, 0, 8, &lv, &t.w, &t.r, 2, 2, &cbp, target, mode, 0, &work);
        EXPECT_EQ(cbp, c.coded ? 0x0C : 0x08) << c.what << " " << test::lvl(level);
        if (mode >= 1 && !c.coded) {
          EXPECT_EQ(0, std::memcmp(target, pred, 64)) << c.what << " mode " << mode;
        }
        if (mode == 0) {
          EXPECT_TRUE(std::all_of(std::begin(plane), std::end(plane), [](uint8_t v) { return v == 0; }));
        }
      }
    }
  }
}

// ---- field forms and reads: rows on every second line, the lines between unreadable ----

TEST(blkcoder, field_forms_touch_only_their_lines) {
  intrapair pair(48, 32);
  constexpr int lines = 20, y = 2;
  pagedplane src(lines, 2, 1), target(lines, 2, 1), pred(lines, 2, 1);
  pagedplane resid(lines, 4, 2);  // 16-bit samples: the same stride in samples as the others' in bytes
  const int stride = static_cast<int>(src.stride());
  const int width = static_cast<int>(src.width());
  std::mt19937 g(74);
  for (int l = 0; l < lines; ++l) {
    test::fill(src.line(l), src.width(), g, test::pattern::random);
    test::fill(pred.line(l), pred.width(), g, test::pattern::random);
    auto* rl = reinterpret_cast<int16_t*>(resid.line(l));
    for (int i = 0; i < width; ++i) rl[i] = static_cast<int16_t>(static_cast<int>(g() % 121) - 60);
  }
  for (int l = y + 1; l < y + 15; l += 2) {
    src.hide(l);
    target.hide(l);
    pred.hide(l);
    resid.hide(l);
  }
  const quanttab t = maketab(isointra), tn = maketab(mpegnonintra);
  blkwork work = makework(1, 1);
  const auto* res = reinterpret_cast<const int16_t*>(resid.base());
  for (int x : {0, 8, width - 8}) {  // both ends of a line: the next byte is unreadable
    for (int level : test::runlevels()) {
      for (int mode = 1; mode <= 2; ++mode) {
        coefblk lv, reflv;
        cblk8 trial, reftrial;
        uint8_t* tgt = mode == 1 ? trial.px : target.base();
        blkintraref(src.base(), x, y, stride, &reflv, &t.w, &t.r, 6, 1, reftrial.px, 1, 1, &work);
        blkcoder_table(level).intra(src.base(), x, y, stride, &lv, &t.w, &t.r, 6, 1, tgt, mode, 1, &work);
        EXPECT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << "intra x " << x << " " << test::lvl(level);
        for (int r = 0; r < 8; ++r)
          EXPECT_EQ(0, std::memcmp(mode == 1 ? trial.px + 8 * r : target.line(y + 2 * r) + x, reftrial.px + 8 * r, 8))
              << "intra row " << r << " mode " << mode << " x " << x << " " << test::lvl(level);

        uint8_t cbp = 0, refcbp = 0;
        tgt = mode == 1 ? trial.px : target.base();
        blknonintraref(res, pred.base(), x, y, stride, &reflv, &tn.w, &tn.r, 4, 0, &refcbp, reftrial.px, 1, 1, &work);
        blkcoder_table(level).nonintra(res, pred.base(), x, y, stride, &lv, &tn.w, &tn.r, 4, 0, &cbp, tgt, mode, 1, &work);
        EXPECT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << "non-intra x " << x << " " << test::lvl(level);
        EXPECT_EQ(cbp, 1);
        for (int r = 0; r < 8; ++r)
          EXPECT_EQ(0, std::memcmp(mode == 1 ? trial.px + 8 * r : target.line(y + 2 * r) + x, reftrial.px + 8 * r, 8))
              << "non-intra row " << r << " mode " << mode << " x " << x << " " << test::lvl(level);
      }
    }
  }
}

// ---- the 8x8 helpers ----

TEST(blkhelpers, sad8_and_store8_in_frame_and_field_form) {
  constexpr int lines = 28, y = 3;
  pagedplane plane(lines, 2, 1);
  const int stride = static_cast<int>(plane.stride()), width = static_cast<int>(plane.width());
  test::framesize fs(stride, lines);
  std::mt19937 g(75);
  for (int l = 0; l < lines; ++l) test::fill(plane.line(l), plane.width(), g, test::pattern::random);
  for (int l = y + 1; l < y + 15; l += 2) plane.hide(l);  // the field forms never touch these
  cblk8 blk;
  for (int field = 0; field < 2; ++field) {
    const int step = field + 1;
    const int by = field ? y : y + 15;  // frame blocks below the hidden lines
    for (test::pattern pat : test::patterns) {
      for (int x : {0, 1, 7, 8, 13, width - 9, width - 8}) {
        test::fill(blk.px, 64, g, pat);
        int want = 0;
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) want += std::abs(plane.line(by + step * r)[x + c] - blk.px[8 * r + c]);
        for (int level : test::runlevels()) {
          const blkcoder_funcs& f = blkcoder_table(level);
          EXPECT_EQ((field ? f.sad8fld : f.sad8)(plane.base(), x, by, &blk), want)
              << "field " << field << " x " << x << " " << test::lvl(level);
        }
        EXPECT_EQ((field ? sad8fld : sad8)(plane.base(), x, by, &blk), want);
        for (int level : test::runlevels()) {
          test::fill(blk.px, 64, g, pat);
          (field ? blkcoder_table(level).store8fld : blkcoder_table(level).store8)(plane.base(), x, by, &blk);
          for (int r = 0; r < 8; ++r)
            EXPECT_EQ(0, std::memcmp(plane.line(by + step * r) + x, blk.px + 8 * r, 8))
                << "store, field " << field << " x " << x << " " << test::lvl(level);
          EXPECT_EQ((field ? sad8fld : sad8)(plane.base(), x, by, &blk), 0);
        }
      }
    }
  }
  // The limits: 0s against 255s.
  cblk8 white;
  std::memset(white.px, 255, 64);
  for (int r = 0; r < 8; ++r) std::memset(plane.line(y + 2 * r), 0, 8);
  for (int level : test::runlevels()) EXPECT_EQ(blkcoder_table(level).sad8fld(plane.base(), 0, y, &white), 16320);
}

// The named coders run the SSE2 or SSSE3 form of the level in force, which equals the reference.
TEST(blkcoder, named_coders_follow_the_level_in_force) {
  intrapair pair(48, 32);
  std::mt19937 g(76);
  const quanttab t = maketab(isointra);
  alignas(16) uint8_t src[64], pred[64];
  alignas(16) int16_t resid[64];
  test::fill(src, 64, g, test::pattern::random);
  test::fill(pred, 64, g, test::pattern::random);
  for (int i = 0; i < 64; ++i) resid[i] = static_cast<int16_t>(src[i] - pred[i]);
  blkwork work = makework(2, 2);
  coefblk reflv, lv;
  cblk8 reftrial, trial;
  uint8_t refcbp = 0, cbp = 0;
  blkintraref(src, 0, 0, 8, &reflv, &t.w, &t.r, 3, 2, reftrial.px, 1, 0, &work);
  const int old = simdconf().level;
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    blkintra(src, 0, 0, 8, &lv, &t.w, &t.r, 3, 2, trial.px, 1, 0, &work);
    EXPECT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << test::lvl(level);
    EXPECT_EQ(0, std::memcmp(trial.px, reftrial.px, 64)) << test::lvl(level);
    EXPECT_TRUE(std::all_of(std::begin(work.rounding), std::end(work.rounding), [](int16_t v) { return v == 2; }));
    blkintrammx(src, 0, 0, 8, &lv, &t.w, &t.r, 3, 2, trial.px, 1, 0, &work);
    EXPECT_EQ(0, std::memcmp(trial.px, reftrial.px, 64)) << "mmx";
  }
  blknonintraref(resid, pred, 0, 0, 8, &reflv, &t.w, &t.r, 3, 1, &refcbp, reftrial.px, 1, 0, &work);
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    blknonintra(resid, pred, 0, 0, 8, &lv, &t.w, &t.r, 3, 1, &cbp, trial.px, 1, 0, &work);
    EXPECT_EQ(0, std::memcmp(lv.c, reflv.c, sizeof lv.c)) << test::lvl(level);
    EXPECT_EQ(0, std::memcmp(trial.px, reftrial.px, 64)) << test::lvl(level);
    EXPECT_EQ(cbp, refcbp);
    blknonintrammx(resid, pred, 0, 0, 8, &lv, &t.w, &t.r, 3, 1, &cbp, trial.px, 1, 0, &work);
    EXPECT_EQ(0, std::memcmp(trial.px, reftrial.px, 64)) << "mmx";
  }
  setsimdlevel(old);
}

}  // namespace
}  // namespace ostrel
