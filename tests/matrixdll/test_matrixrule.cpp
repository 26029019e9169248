// The shipped adaptive-matrix library: its rule as a table (activity index and mean luminance in,
// weights out), every result within 8..255 with the intra DC weight 8 whatever it is given, and
// the "matrix.dll" in the program folder exporting EXTMATRIX with that rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <tuple>
#include <vector>

#include "encoder/core/matrixlib.h"
#include "encoder/core/matrixtab.h"
#include "encoder/matrixdll/matrixrule.h"
#include "platform/dynlib.h"

namespace ostrel {
namespace {

using weights = std::array<int16_t, 64>;

struct matpair {
  weights intra{}, inter{};
};

matpair isopair() {
  matpair p;
  std::copy(isointra.begin(), isointra.end(), p.intra.begin());
  std::copy(isointer.begin(), isointer.end(), p.inter.begin());
  return p;
}

matpair adapted(const matrixrule& rule, int32_t activity, int32_t meanluma, matpair p) {
  adaptgop(rule, activity, meanluma, p.intra.data(), p.inter.data());
  return p;
}

// The ISO/IEC 13818-2 default pair (intra 16 at raster 1, 34 at raster 7 (u = 7), 83 at raster
// 63 (u + v = 14); non-intra 16 everywhere) through the shipped rule: dark GOPs are tilted by 0.6
// (weight x (1 + 0.6 x (u + v) / 14)), bright ones from luminance 96 on and calm ones at activity 4
// and below not at all, linearly between; inputs beyond their ranges count as the nearest end.
TEST(ShippedRule, TiltByActivityAndLuminance) {
  const struct {
    const char* name;
    int32_t activity, meanluma;
    float tilt;
    int intra1, intra7, intra63, inter0, inter7, inter63;
  } rows[] = {
      {"busy and black", 32, 0, 0.6f, 17, 44, 133, 16, 21, 26},
      {"busy, dark edge", 32, 48, 0.6f, 17, 44, 133, 16, 21, 26},
      {"busy, half way to bright", 32, 72, 0.3f, 16, 39, 108, 16, 18, 21},
      {"busy, bright edge", 32, 96, 0.0f, 16, 34, 83, 16, 16, 16},
      {"busy and white", 32, 255, 0.0f, 16, 34, 83, 16, 16, 16},
      {"activity 16, black", 16, 0, 0.6f, 17, 44, 133, 16, 21, 26},
      {"half way to calm, black", 10, 0, 0.3f, 16, 39, 108, 16, 18, 21},
      {"half calm, half bright", 10, 72, 0.15f, 16, 37, 95, 16, 17, 18},
      {"calm edge, black", 4, 0, 0.0f, 16, 34, 83, 16, 16, 16},
      {"calmest, black", 1, 0, 0.0f, 16, 34, 83, 16, 16, 16},
      {"activity 0 and luminance -1 as 1 and 0", 0, -1, 0.0f, 16, 34, 83, 16, 16, 16},
      {"activity 33 and luminance -7 as 32 and 0", 33, -7, 0.6f, 17, 44, 133, 16, 21, 26},
      {"largest inputs as 32 and 255", INT32_MAX, INT32_MAX, 0.0f, 16, 34, 83, 16, 16, 16},
      {"smallest inputs as 1 and 0", INT32_MIN, INT32_MIN, 0.0f, 16, 34, 83, 16, 16, 16},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FLOAT_EQ(goptilt(shippedrule(), r.activity, r.meanluma), r.tilt);
    matpair base = isopair();
    base.intra[0] = 20;  // whatever the base DC weight, the library's is 8
    const matpair got = adapted(shippedrule(), r.activity, r.meanluma, base);
    EXPECT_EQ(got.intra[0], 8);
    EXPECT_EQ(got.intra[1], r.intra1);
    EXPECT_EQ(got.intra[7], r.intra7);
    EXPECT_EQ(got.intra[63], r.intra63);
    EXPECT_EQ(got.inter[0], r.inter0);
    EXPECT_EQ(got.inter[7], r.inter7);
    EXPECT_EQ(got.inter[63], r.inter63);
  }
}

// A negative tilt (the other direction the measurements tried) moves the weights towards the
// matrix's lowest weight from raster 1 on (16 in the default intra matrix): half way at -0.5,
// all the way at -1 and beyond.
TEST(ShippedRule, NegativeTiltsFlatten) {
  const struct {
    float tilt;
    int intra7, intra63;
  } rows[] = {{-0.5f, 25, 50}, {-1.0f, 16, 16}, {-3.0f, 16, 16}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tilt);
    matrixrule rule;
    rule.busydark = r.tilt;
    const matpair got = adapted(rule, 32, 0, isopair());
    EXPECT_EQ(got.intra[0], 8);
    EXPECT_EQ(got.intra[7], r.intra7);
    EXPECT_EQ(got.intra[63], r.intra63);
    EXPECT_TRUE(std::all_of(got.inter.begin(), got.inter.end(), [](int16_t w) { return w == 16; }));
  }
}

// Inputs and base matrices of every kind: the results stay within 8..255 with intra DC 8, and
// the shipped rule only ever makes a weight coarser (each at least its base weight held to
// 8..255, at most 1.6 times it).
const std::vector<int32_t> activities = {INT32_MIN, -1, 0, 1, 4, 10, 16, 31, 32, 33, INT32_MAX};
const std::vector<int32_t> lumas = {INT32_MIN, -1, 0, 47, 48, 72, 95, 96, 255, 256, INT32_MAX};

std::vector<matpair> bases() {
  std::vector<matpair> b{isopair(), {}, {}, {}};
  b[1].intra.fill(8), b[1].inter.fill(8);
  b[2].intra.fill(255), b[2].inter.fill(255);
  for (int k = 0; k < 64; ++k) {  // every kind of int16_t, extremes included
    b[3].intra[std::size_t(k)] = int16_t(k % 2 ? INT16_MAX - k * 997 : INT16_MIN + k * 131);
    b[3].inter[std::size_t(k)] = int16_t(k * 9 - 200);
  }
  return b;
}

TEST(ShippedRule, ResultsStayWithinTheClamps) {
  for (const matpair& base : bases())
    for (int32_t a : activities)
      for (int32_t m : lumas) {
        SCOPED_TRACE(::testing::Message() << "activity " << a << ", luminance " << m);
        const matpair got = adapted(shippedrule(), a, m, base);
        EXPECT_EQ(got.intra[0], 8);
        for (const auto& [w, b, first] : {std::tuple{&got.intra, &base.intra, 1}, std::tuple{&got.inter, &base.inter, 0}})
          for (int k = first; k < 64; ++k) {
            const int held = std::clamp<int>((*b)[std::size_t(k)], 8, 255);
            const int v = (*w)[std::size_t(k)];
            ASSERT_GE(v, std::max(held, 8)) << "weight " << k;
            ASSERT_LE(v, std::min(255, held * 16 / 10 + 1)) << "weight " << k;
          }
      }
}

// The library in the program folder is the shipped rule behind EXTMATRIX.
TEST(ShippedLibrary, ExportsTheRule) {
  dynlib lib;
  ASSERT_TRUE(lib.load(OSTREL_BIN_DIR, "matrix.dll")) << lib.error();
  const auto fn = lib.function<extmatrixfn>("EXTMATRIX");
  ASSERT_NE(fn, nullptr);
  int changed = 0;
  for (const matpair& base : bases())
    for (int32_t a : activities)
      for (int32_t m : lumas) {
        matpair got = base;
        int32_t act = a, luma = m;
        fn(&act, &luma, got.intra.data(), got.inter.data());
        const matpair want = adapted(shippedrule(), a, m, base);
        ASSERT_EQ(got.intra, want.intra) << "activity " << a << ", luminance " << m;
        ASSERT_EQ(got.inter, want.inter) << "activity " << a << ", luminance " << m;
        ASSERT_EQ(act, a);  // the inputs stay as they were
        ASSERT_EQ(luma, m);
        if (got.intra != base.intra) ++changed;
      }
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace ostrel
