// The plan helpers: per-GOP bitrates with their rounding, the picture size caps (the first I,
// the 2.5 x and 1.6 rules, a hand-computed window table, zero sizes, every cap within the buffer),
// the darkest GOPs, the dark-GOP boost steps and the maximum-bitrate cap.
#include <gtest/gtest.h>

#include <random>

#include "tests/ratecontrol/plankit.h"

namespace ostrel {
namespace {

TEST(planhelp, gopRatesRoundHalfAwayFromZero) {
  p1stats s(8, 64);
  s.add(12, 4800000);  // 25 / 12 x 4800000 = 10000000
  s.add(2, 1);         // 12.5 -> 13
  s.add(15, 1234567);  // 2057611.67 -> 2057612
  s.add(1, 0);
  s.stats.pictures[4] = 0;  // a GOP without pictures: 0, and nothing towards the average
  std::vector<int32_t> rates(8, -1);
  const int32_t avg = gopavgrate(s.view(), s.stats.bits, rates);
  EXPECT_EQ(rates[1], 10000000);
  EXPECT_EQ(rates[2], 13);
  EXPECT_EQ(rates[3], 2057612);
  EXPECT_EQ(rates[4], 0);
  EXPECT_EQ(avg, 5202214);  // 6034568 x 25 / 29 = 5202213.79
}

TEST(planhelp, sizeCapsFollowTheirWindows) {
  // GOP 1 at activity 5, GOP 2 at activity 1, a 40000-byte buffer. Sizes in bytes, the windows'
  // sums S in estimated bytes (I x 1.1, P x 1.15 or 1.8, B x 0.9):
  //  0 I 20000 S 22000 | 1 B 5000 S 26500 | 2 P 10000 S 33500 | 3 B 3000 S 36200
  //  4 P 30000: 34500 > 2.5 x 11500, so 33000 and the P before counts 18400: S 51400
  //  5 B 4000 S 55000 | 6 I 50000 S 88000 | 7 P 5000 S 64000
  //  8 P 30000: 54000 > 2.5 x 9000, so 33000 and the P before counts 14400: S 47400
  p1stats s(4, 16);
  const uint32_t seq[][2] = {{1, 20000}, {3, 5000}, {2, 10000}, {3, 3000}, {2, 30000},
                             {3, 4000},  {1, 50000}, {2, 5000}, {2, 30000}};
  s.add(6, 0, 100, 5);
  s.add(3, 0, 100, 1);
  for (std::size_t k = 0; k < 9; ++k) s.stats.piclist[k] = static_cast<int32_t>(seq[k][0] << 30 | seq[k][1]);
  piccaps(s.view(), 40000, s.caps);
  const std::vector<int32_t> want = {24309, 6792, 12707, 2983, 15000, 2618, 25000, 5625, 27848, 9999999};
  EXPECT_EQ(std::vector<int32_t>(s.caps.begin(), s.caps.begin() + 10), want);
}

TEST(planhelp, sizeCapsStayWithinTheBuffer) {
  // The first I alone in its window gets the whole buffer at most.
  p1stats one(2, 4);
  one.add(1, 8 * 300000);
  piccaps(one.view(), 229376, one.caps);
  EXPECT_GE(one.caps[0], 229375);
  EXPECT_LE(one.caps[0], 229376);
  // Zero sizes everywhere: the windows have no scale, every picture may take the buffer.
  p1stats zero(4, 40);
  for (int g = 0; g < 3; ++g) zero.add(12, 0);
  piccaps(zero.view(), 229376, zero.caps);
  for (int k = 0; k < 36; ++k) EXPECT_EQ(zero.caps[static_cast<std::size_t>(k)], 229376) << k;
  // Random GOPs: every cap of every picture at most trunc(V), and above 0 for a picture of bytes.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(1, 18), act(1, 32), bytes(0, 400000);
  p1stats r(300, 300 * 18);
  for (int g = 0; g < 300; ++g) r.add(len(rng), 0, 100, act(rng));
  for (int k = 0; k < r.frames; ++k) {
    const uint32_t type = static_cast<uint32_t>(r.stats.piclist[static_cast<std::size_t>(k)]) >> 30;
    r.stats.piclist[static_cast<std::size_t>(k)] = static_cast<int32_t>(type << 30 | static_cast<uint32_t>(bytes(rng)));
  }
  piccaps(r.view(), 229376, r.caps);
  for (int k = 0; k < r.frames; ++k) ASSERT_LE(r.caps[static_cast<std::size_t>(k)], 229376) << k;
}

TEST(planhelp, darkestGopsAreFixed) {
  const struct {
    std::vector<int> lumas;  // mean luminance per GOP, in 1/2 steps x 2
    std::vector<int32_t> gopluma;
    std::vector<uint8_t> fixed;
  } cases[] = {
      {{32, 80, 32}, {16, 40, 16}, {1, 0, 1}},  // 16: fixed
      {{34, 80, 34}, {17, 40, 17}, {0, 0, 0}},  // 17: none
      {{33, 80, 40}, {17, 40, 20}, {0, 0, 0}},  // 16.5 rounds half up to 17
      {{80, 10, 20}, {40, 5, 10}, {0, 1, 0}},   // only the darkest
  };
  for (const auto& c : cases) {
    p1stats s(4, 16);
    for (int twice : c.lumas) {
      s.add(3, 1000);
      for (int k = 0; k < 3; ++k) s.src.lumasums[s.first + s.frames - 1 - k] = twice * 128;
    }
    gopdark(s.view(), s.plan);
    EXPECT_EQ(std::vector<int32_t>(s.plan.gopluma.begin() + 1, s.plan.gopluma.begin() + 4), c.gopluma);
    EXPECT_EQ(std::vector<uint8_t>(s.plan.fixed.begin() + 1, s.plan.fixed.begin() + 4), c.fixed);
  }
}

TEST(planhelp, darkBoostSteps) {
  const struct {
    int luma;
    float factor;
    int32_t target;  // 1000000 boosted
  } cases[] = {{255, 1.0f, 1000000}, {56, 1.0f, 1000000},  {55, 1.03f, 1030000}, {48, 1.03f, 1030000},
               {47, 1.05f, 1050000}, {40, 1.05f, 1050000}, {39, 1.1f, 1100000},  {32, 1.1f, 1100000},
               {31, 1.12f, 1120000}, {24, 1.12f, 1120000}, {23, 1.15f, 1150000}, {0, 1.15f, 1150000}};
  p1stats s(16, 16);
  for (const auto& c : cases) {
    EXPECT_EQ(darkboost(c.luma), c.factor) << c.luma;
    s.add(1, 8000, c.luma);
    s.plan.target[static_cast<std::size_t>(s.gops)] = 1000000;
  }
  s.plan.fixed[3] = 1;  // fixed GOPs are boosted all the same
  gopdarkboost(s.view(), s.plan);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(s.plan.target[i + 1], cases[i].target) << cases[i].luma;
}

TEST(planhelp, maximumBitrateCap) {
  const struct {
    int pics;
    double fps;
    int32_t maxrate, target, want;
    bool fixed;
  } cases[] = {
      {12, 25.0, 8000000, 3840000, 3840000, false},  // equal to the cap: unfixed
      {12, 25.0, 8000000, 3840001, 3840000, true},
      {7, 25.0, 8000000, 5000000, 2240000, true},
      {1, 24.0, 2412, 200, 101, true},               // 100.5 rounds away from zero
      {1, 24.0, 2412, 101, 101, false},
  };
  for (const auto& c : cases) {
    p1stats s(2, 16);
    s.fps = c.fps;
    s.add(c.pics, 0);
    s.plan.target[1] = c.target;
    gopmaxcap(s.view(), c.maxrate, s.plan);
    EXPECT_EQ(s.plan.target[1], c.want) << c.pics << " " << c.target;
    EXPECT_EQ(s.plan.fixed[1] != 0, c.fixed) << c.pics << " " << c.target;
  }
}

}  // namespace
}  // namespace ostrel
