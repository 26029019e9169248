// The 8x8 transforms: exact cases, accuracy against a double-precision DCT, and every
// instruction-set level bit-identical to the reference.
#include "kernels/cpu.h"
#include "kernels/transform.h"
#include "kernels/transform_consts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace ostrel {
namespace {

struct alignas(16) block {
  int16_t v[64];
};

block filled(int16_t value) {
  block b;
  std::fill(std::begin(b.v), std::end(b.v), value);
  return b;
}

// ---- double-precision DCT, scaled as ISO/IEC 13818-2 Annex A ----

struct cosines {
  double c[8][8];  // c[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16)
  cosines() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::numbers::sqrt2 / 4 : 0.5) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
  }
};
const cosines dctcos;

// Forward: out(v, u) = sum over (y, x) of c[v][y] c[u][x] in(y, x); inverse: the transpose,
// out(y, x) = sum over (v, u) of c[v][y] c[u][x] in(v, u).
void dctdouble(const double* in, double* out, bool inverse) {
  auto t = [inverse](int a, int b) { return inverse ? dctcos.c[b][a] : dctcos.c[a][b]; };
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      double sum = 0;
      for (int c = 0; c < 8; ++c)
        for (int d = 0; d < 8; ++d) sum += t(a, c) * t(b, d) * in[8 * c + d];
      out[8 * a + b] = sum;
    }
}

void fdctdouble(const double* f, double* out) { dctdouble(f, out, false); }
void idctdouble(const double* coef, double* out) { dctdouble(coef, out, true); }

// ---- the forms this machine can run ----

std::vector<int> runnablelevels() {
  std::vector<int> levels;
  for (int level = 0; level <= cpumaxlevel(); ++level) levels.push_back(level);
  return levels;
}

// ---- constants against their definitions ----

TEST(TransformConstants, ColumnConstantsFollowTheirDefinitions) {
  using std::numbers::pi;
  EXPECT_EQ(dctconst::tg1, std::lround(std::tan(pi / 16) * 65536));
  EXPECT_EQ(dctconst::tg2, std::lround(std::tan(2 * pi / 16) * 65536));
  EXPECT_EQ(dctconst::tg3, std::lround(std::tan(3 * pi / 16) * 65536 - 65536));
  EXPECT_EQ(dctconst::c4, std::floor(std::cos(pi / 4) * 32768));
}

TEST(TransformConstants, RowWeightsFollowTheirDefinition) {
  using std::numbers::pi, std::numbers::sqrt2;
  const int m[8] = {4, 1, 2, 3, 4, 3, 2, 1};
  for (int r = 0; r < 8; ++r)
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) {
        double s = sqrt2 * std::cos(m[r] * pi / 16);
        double g = u == 0 ? 1.0 : sqrt2 * std::cos((2 * x + 1) * u * pi / 16);
        EXPECT_EQ(dctconst::weights[r][u][x], std::lround(16384 * s * g)) << "r " << r << " u " << u << " x " << x;
      }
}

// ---- exact cases, at every level ----

class TransformLevels : public testing::TestWithParam<int> {
 protected:
  const transform_funcs& f = transform_table(GetParam());
};

TEST_P(TransformLevels, FlatBlockGivesOnlyItsDc) {
  for (int v = -255; v <= 255; ++v) {
    block in = filled(static_cast<int16_t>(v)), out;
    f.fdct(in.v, out.v);
    ASSERT_EQ(out.v[0], 8 * v) << "v " << v;
    for (int i = 1; i < 64; ++i) ASSERT_EQ(out.v[i], 0) << "v " << v << " at " << i;
  }
}

TEST_P(TransformLevels, DcOnlyInverseGivesAFlatBlock) {
  for (int v = -256; v <= 255; ++v) {
    block in = filled(0), out;
    in.v[0] = static_cast<int16_t>(8 * v);
    f.idct(in.v, out.v);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.v[i], v) << "v " << v << " at " << i;
  }
}

// The row-0 rounder is one short of a half. A lone DC of 4 leaves 63 (not 64) in every row-stage
// output of row 0; the rounders of the empty rows 1 and 2 add 1 each, so output row 0 reaches 64
// and the others stay below it. With a rounder of 65536, rows 1, 2, 5, 6 and 7 would be 1 as well.
TEST_P(TransformLevels, RowZeroRounderIsBelowAHalf) {
  const struct {
    int16_t dc;
    int16_t rows[8];  // every column of output row k equals rows[k]
  } cases[] = {{4, {1, 0, 0, 0, 0, 0, 0, 0}}, {-4, {0, -1, -1, -1, -1, -1, -1, -1}}};
  for (const auto& c : cases) {
    block in = filled(0), out;
    in.v[0] = c.dc;
    f.idct(in.v, out.v);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.v[i], c.rows[i / 8]) << "dc " << c.dc << " at " << i;
  }
}

// The input that maximises coefficient (v, u) is +-255 with the sign of its basis function; no
// coefficient of any input in -255..255 can exceed what these give.
TEST_P(TransformLevels, CoefficientsStayWithin2040) {
  int largest = 0;
  for (int k = 0; k < 64; ++k) {
    for (int sign : {1, -1}) {
      block in, out;
      for (int i = 0; i < 64; ++i) {
        double basis = dctcos.c[k / 8][i / 8] * dctcos.c[k % 8][i % 8];
        in.v[i] = static_cast<int16_t>(basis >= 0 ? 255 * sign : -255 * sign);
      }
      f.fdct(in.v, out.v);
      for (int16_t c : out.v) largest = std::max(largest, std::abs(int{c}));
    }
  }
  EXPECT_EQ(largest, 2040);
}

TEST_P(TransformLevels, ZeroBlockStaysZero) {
  block zero = filled(0), out = filled(99);
  f.fdct(zero.v, out.v);
  for (int16_t c : out.v) ASSERT_EQ(c, 0);
  out = filled(99);
  f.idct(zero.v, out.v);
  for (int16_t c : out.v) ASSERT_EQ(c, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, TransformLevels, testing::ValuesIn(runnablelevels()),
                         [](const testing::TestParamInfo<int>& p) { return "level" + std::to_string(p.param); });

// ---- accuracy in the manner of IEEE 1180 ----

// The random source of IEEE 1180: integers in -lo..hi.
class ieeerand {
 public:
  int next(int lo, int hi) {
    x_ = x_ * 1103515245u + 12345u;
    double f = static_cast<double>(x_ & 0x7ffffffe) / static_cast<double>(0x7fffffff);
    return static_cast<int>(f * (lo + hi + 1)) - lo;
  }

 private:
  uint32_t x_ = 1;
};

// Error statistics of one run: tested minus reference, per position and overall.
struct errstats {
  static constexpr int blocks = 10000;
  int peak = 0;
  double sum[64] = {}, sumsq[64] = {};

  void add(int i, int err) {
    peak = std::max(peak, std::abs(err));
    sum[i] += err;
    sumsq[i] += double(err) * err;
  }
  double posmse(int i) const { return sumsq[i] / blocks; }
  double posmean(int i) const { return sum[i] / blocks; }
  double mse() const { return total(sumsq) / (64.0 * blocks); }
  double mean() const { return total(sum) / (64.0 * blocks); }
  double worstposmse() const { return worst([this](int i) { return posmse(i); }); }
  double worstposmean() const { return worst([this](int i) { return std::abs(posmean(i)); }); }

 private:
  static double total(const double (&a)[64]) {
    double t = 0;
    for (double v : a) t += v;
    return t;
  }
  template <class F>
  static double worst(F f) {
    double w = 0;
    for (int i = 0; i < 64; ++i) w = std::max(w, f(i));
    return w;
  }
};

struct limits {
  int peak;
  double posmse, mse, posmean, mean;  // worst per position and overall; means in magnitude
};

// IEEE 1180's bounds.
constexpr limits ieee1180{1, 0.06, 0.02, 0.015, 0.0015};
// The forward transform's bounds sit just above what it gives: its rounders of 6 at (0,0), (0,4),
// (4,0) and (4,4) bias those four coefficients by about -0.065; elsewhere the per-position mean
// error stays within 0.03.
constexpr limits forwardlimits{1, 0.08, 0.03, 0.08, 0.005};

struct accuracycase {
  bool inverse;
  int lo, hi;  // samples in -lo..hi
  int sign;    // +1, or -1 for the same samples negated
  limits bounds;
};

std::string name(const accuracycase& c) {
  return std::string(c.inverse ? "inverse" : "forward") + "_m" + std::to_string(c.lo) + "_" + std::to_string(c.hi) +
         (c.sign < 0 ? "_negated" : "");
}

// A case as test listings show it (rather than its bytes).
void PrintTo(const accuracycase& c, std::ostream* os) { *os << name(c); }

// IEEE 1180: the double-precision forward DCT of the samples, rounded and clipped to -2048..2047,
// is the input; the double-precision inverse of it, rounded and clipped to -256..255, the
// reference for the output, clipped alike.
void inverseerrors(const double (&samples)[64], errstats& s) {
  double coef[64], exact[64];
  fdctdouble(samples, coef);
  block in, out;
  for (int i = 0; i < 64; ++i) {
    in.v[i] = static_cast<int16_t>(std::clamp(std::round(coef[i]), -2048.0, 2047.0));
    coef[i] = in.v[i];
  }
  idctdouble(coef, exact);
  idct8ref(in.v, out.v);
  for (int i = 0; i < 64; ++i) {
    int want = static_cast<int>(std::clamp(std::round(exact[i]), -256.0, 255.0));
    s.add(i, std::clamp(int{out.v[i]}, -256, 255) - want);
  }
}

// The forward transform against the rounded double-precision DCT.
void forwarderrors(const double (&samples)[64], errstats& s) {
  double exact[64];
  fdctdouble(samples, exact);
  block in, out;
  for (int i = 0; i < 64; ++i) in.v[i] = static_cast<int16_t>(samples[i]);
  fdct8ref(in.v, out.v);
  for (int i = 0; i < 64; ++i) s.add(i, out.v[i] - static_cast<int>(std::round(exact[i])));
}

class Accuracy : public testing::TestWithParam<accuracycase> {};

TEST_P(Accuracy, AgainstDoublePrecisionDct) {
  const accuracycase c = GetParam();
  ieeerand rnd;
  errstats s;
  for (int n = 0; n < errstats::blocks; ++n) {
    double samples[64];
    for (double& v : samples) v = c.sign * rnd.next(c.lo, c.hi);
    (c.inverse ? inverseerrors : forwarderrors)(samples, s);
  }
  RecordProperty("errors", "peak " + std::to_string(s.peak) + " mse " + std::to_string(s.mse()) + " posmse " +
                               std::to_string(s.worstposmse()) + " mean " + std::to_string(s.mean()) +
                               " posmean " + std::to_string(s.worstposmean()));
  EXPECT_LE(s.peak, c.bounds.peak);
  EXPECT_LE(s.worstposmse(), c.bounds.posmse);
  EXPECT_LE(s.mse(), c.bounds.mse);
  EXPECT_LE(s.worstposmean(), c.bounds.posmean);
  EXPECT_LE(std::abs(s.mean()), c.bounds.mean);
}

// The inverse over IEEE 1180's ranges but its third, -300..300: those coefficients drive the
// 16-bit column stage into saturation (peak error 45), which blocks of 8-bit samples never reach.
// The forward transform over the ranges the coders feed it: pixels minus 128, residuals, small
// residuals.
INSTANTIATE_TEST_SUITE_P(
    Ieee1180, Accuracy,
    testing::Values(accuracycase{true, 256, 255, 1, ieee1180}, accuracycase{true, 256, 255, -1, ieee1180},
                    accuracycase{true, 5, 5, 1, ieee1180}, accuracycase{true, 5, 5, -1, ieee1180},
                    accuracycase{false, 128, 127, 1, forwardlimits}, accuracycase{false, 128, 127, -1, forwardlimits},
                    accuracycase{false, 255, 255, 1, forwardlimits}, accuracycase{false, 255, 255, -1, forwardlimits},
                    accuracycase{false, 5, 5, 1, forwardlimits}, accuracycase{false, 5, 5, -1, forwardlimits}),
    [](const testing::TestParamInfo<accuracycase>& p) { return name(p.param); });

// ---- the exact arithmetic, pinned ----

// FNV-1a over the outputs of the reference for a fixed set of blocks from the IEEE 1180 source:
// the forward transform of samples in -255..255, then the inverse of those coefficients. A rounder
// one off, or any change to a stage's order, shifts some of the 20000 x 128 outputs and the digest
// with them; the statistics above are too coarse to see that.
TEST(TransformReference, OutputsArePinned) {
  ieeerand rnd;
  uint64_t fdigest = 14695981039346656037u, idigest = fdigest;
  auto mix = [](uint64_t& h, const block& b) {
    for (int16_t v : b.v) {
      h = (h ^ static_cast<uint16_t>(v)) * 1099511628211u;
    }
  };
  for (int n = 0; n < 20000; ++n) {
    block in, coef, out;
    for (int16_t& v : in.v) v = static_cast<int16_t>(rnd.next(255, 255));
    fdct8ref(in.v, coef.v);
    idct8ref(coef.v, out.v);
    mix(fdigest, coef);
    mix(idigest, out);
  }
  EXPECT_EQ(fdigest, 16961782806574218545u);
  EXPECT_EQ(idigest, 1860738620883220692u);
}

// ---- every level against the reference, on random input ----

struct inputkind {
  const char* name;
  int lo, hi;    // value range
  int percent;   // chance that a value is non-zero
};

// Forward inputs: pixels minus 128, residuals, small residuals, and any 16-bit value (where the
// forms must still wrap alike).
const inputkind fdctinputs[] = {
    {"pixels", -128, 127, 100}, {"residuals", -255, 255, 100}, {"small", -12, 12, 100},
    {"sparse", -255, 255, 10},  {"any16", -32768, 32767, 100},
};
// Inverse inputs: dequantised blocks dense and sparse, the few small values of a typical block,
// and any 16-bit value (where the forms must still saturate alike).
const inputkind idctinputs[] = {
    {"dequant", -2048, 2047, 100}, {"sparse", -2048, 2047, 8}, {"typical", -40, 40, 15},
    {"any16", -32768, 32767, 100}, {"any16sparse", -32768, 32767, 10},
};

TEST(TransformChecker, EveryLevelMatchesTheReference) {
  const transform_funcs& ref = transform_table(0);
  std::mt19937 gen(1180);
  const int blocks = 4000;
  for (int level : runnablelevels()) {
    const transform_funcs& f = transform_table(level);
    for (bool forward : {true, false}) {
      for (const inputkind& kind : forward ? std::span(fdctinputs) : std::span(idctinputs)) {
        std::uniform_int_distribution<int> value(kind.lo, kind.hi), pct(0, 99);
        dctfn want = forward ? ref.fdct : ref.idct;
        dctfn got = forward ? f.fdct : f.idct;
        for (int n = 0; n < blocks; ++n) {
          block in, expect, out, inplace;
          for (int16_t& v : in.v) v = static_cast<int16_t>(pct(gen) < kind.percent ? value(gen) : 0);
          want(in.v, expect.v);
          got(in.v, out.v);
          inplace = in;
          got(inplace.v, inplace.v);
          for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out.v[i], expect.v[i]) << "level " << level << (forward ? " fdct " : " idct ") << kind.name
                                            << " block " << n << " position " << i;
            ASSERT_EQ(inplace.v[i], expect.v[i]) << "in place: level " << level << (forward ? " fdct " : " idct ")
                                                << kind.name << " block " << n << " position " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
