// The pass-2 feedback: the distance ladders at their thresholds, the short memory's length, a
// worked run of corrections, the re-plan with its lines, and the maximum-bitrate raise; and on
// model clips whose bits fall with a power of the quantiser, what the clip's scale and slope make
// of the GOPs' bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/ratecontrol/p2feedback.h"

namespace ostrel {
namespace {

TEST(p2feedback, ladderThresholds) {
  const struct {
    int32_t left;
    int64_t d;
    float want;
  } cases[] = {
      {1000, 769, 1.2f},  {1000, 768, 1.15f},  {1000, -769, 0.8f},  {1000, -768, 0.85f},
      {1000, 13, 1.01f},  {1000, 12, 1.0f},    {1000, -13, 0.99f},  {1000, 0, 1.0f},
      {1499, 769, 1.2f},  {1500, 769, 1.15f},  {1500, 897, 1.2f},   {1500, 17, 1.01f},
      {1500, 16, 1.0f},   {2999, -25, 0.98f},  {3000, 1025, 1.2f},  {3000, 1024, 1.15f},
      {3000, 65, 1.03f},  {3000, 64, 1.02f},   {3000, -17, 0.99f},  {3000, -16, 1.0f},
      {0, 100, 1.05f},    {0, -200, 0.93f},
  };
  for (const auto& c : cases) EXPECT_EQ(p2factor(c.d, c.left), c.want) << c.left << " " << c.d;
  const int lens[][2] = {{0, 5}, {499, 5}, {500, 6}, {799, 6}, {800, 8}, {999, 8}, {1000, 10}, {90000, 10}};
  for (const auto& l : lens) EXPECT_EQ(p2shortlen(l[0]), l[1]) << l[0];
}

// A plan of `gops` GOPs of 1000000 bits each, every planned quantiser 5 + g / 10.
gopplan plan(int gops) {
  gopplan p;
  const auto n = static_cast<std::size_t>(gops) + 4;
  p.qplan.assign(n, 0.0f);
  p.cum.assign(n, 0);
  for (int g = 1; g <= gops; ++g) {
    p.qplan[static_cast<std::size_t>(g)] = 5.0f + static_cast<float>(g) / 10.0f;
    p.cum[static_cast<std::size_t>(g)] = int64_t{1000000} * g;
  }
  p.plantotal = p.cum[static_cast<std::size_t>(gops)];
  return p;
}

TEST(p2feedback, correctionsAndTheirMemories) {
  gopplan pl = plan(20);
  p2state st;
  st.mean40 = 0.5f;  // stale values: GOP 1 resets them
  p2gop gop{1, 20, 1000, 0, 100};
  EXPECT_EQ(p2ratectl(st, pl, gop).base, pl.qplan[1]);
  EXPECT_EQ(st.mean40, 1.0f);
  // GOP 2, 769 bits per macroblock above the plan: 1.2 on the plan's quantiser.
  gop.g = 2;
  gop.produced = pl.cum[1] + 76900;
  p2result r = p2ratectl(st, pl, gop);
  EXPECT_EQ(r.base, 1.0f * pl.qplan[2] * 1.2f * 1.0f);
  EXPECT_FALSE(r.replanned);
  EXPECT_FLOAT_EQ(st.shortmean, 1.02f);
  EXPECT_EQ(st.shortidx, 2);
  // GOP 3 as far above: the memories as GOP 2 left them.
  gop.g = 3;
  gop.produced = pl.cum[2] + 76900;
  const float mean40 = st.mean40, shortmean = st.shortmean;
  EXPECT_GT(mean40, 1.0f);
  r = p2ratectl(st, pl, gop);
  EXPECT_EQ(r.base, mean40 * pl.qplan[3] * 1.2f * shortmean);
  const float shortmean3 = st.shortmean, mean40of3 = st.mean40;
  // With fewer than 500 frames left the short mean averages five entries only.
  gop.g = 4;
  gop.framesleft = 400;
  gop.produced = pl.cum[3] - 100000;  // -1000 per macroblock: 0.8
  r = p2ratectl(st, pl, gop);
  // Entries 1..5: 1.2, 1.2, 0.8 and two of the 1.0 that GOP 1 set (1.04); over ten it would be 1.02.
  EXPECT_FLOAT_EQ(st.shortmean, 1.04f);
  EXPECT_EQ(st.shortidx, 4);
  EXPECT_EQ(r.base, mean40of3 * pl.qplan[4] * 0.8f * shortmean3);
}

TEST(p2feedback, replanAfterALongUndershoot) {
  // 130 GOPs; nothing produced, so every GOP from 2 on is far below the plan (0.8). The 200-GOP
  // mean reaches 0.88 after 120 such factors, at GOP 121: the rest of the plan is re-based.
  gopplan pl = plan(130);
  pl.plantotal = 9292500;  // so that the re-based total 9000000 stands 3.25 % below it
  p2state st;
  p2gop gop{1, 130, 1000, 0, 1};
  p2ratectl(st, pl, gop);
  for (int g = 2; g <= 120; ++g) {
    gop.g = g;
    ASSERT_FALSE(p2ratectl(st, pl, gop).replanned) << g;
  }
  gop.g = 121;
  const p2result r = p2ratectl(st, pl, gop);
  ASSERT_TRUE(r.replanned);
  EXPECT_EQ(pl.cum[121], 121000000);
  EXPECT_EQ(pl.cum[122], 1000000);
  EXPECT_EQ(pl.cum[130], 9000000);
  EXPECT_EQ(r.pct, -3.25f);
  EXPECT_EQ(r.infoline, " adjusting average bitrate:  -3.25  %");
  EXPECT_EQ(r.logline, " *** INFO, adjusting average bitrate:  -3.25  %");
  EXPECT_EQ(st.idx40, 1);
  EXPECT_EQ(st.idx200, 1);
  for (std::size_t i = 1; i <= 200; ++i) ASSERT_EQ(st.ring200[i], 1.0f);
  EXPECT_EQ(st.shortring[1], 0.8f);  // the short memory stays
  EXPECT_FLOAT_EQ(st.shortmean, 0.8f);
}

// The clip's scale on the plan's quantisers. Only a first coding below half its planned bits
// starts it (`p2rescale`, which asks for the GOP again); until then every base is exactly the
// feedback's own, whatever the later GOPs measure. Once started, the scale follows each GOP's
// measured coding half way (in the logarithm), a GOP that the maximum-bitrate decision coded
// again gives the slope of its bits against the quantiser, and the feedback's corrections work on
// that slope.
TEST(p2feedback, clipScaleOnThePlansQuantisers) {
  gopplan pl = plan(20);
  pl.target.assign(pl.qplan.size(), 1000000);
  p2state st;
  p2gop gop{1, 20, 300, 0, 1000};
  p2ratectl(st, pl, gop);
  const auto q = [&](int g) { return pl.qplan[static_cast<std::size_t>(g)]; };
  // GOP g with GOP g - 1's measured coding: its bits and I quantiser (the plan's x `rel`), and
  // the bits and quantiser of a raised coding after it. The bits so far 800 000 short of the plan,
  // 800 a macroblock: the ladder's 0.8.
  const auto next = [&](int g, int64_t bits, float rel, int64_t raisedbits = 0, float raisedrel = 0.0f) {
    gop.g = g;
    gop.firstbits = bits;
    gop.firstqi = q(g - 1) * rel;
    gop.raisedbits = raisedbits;
    gop.raisedqi = q(g - 1) * raisedrel;
    gop.produced = pl.cum[static_cast<std::size_t>(g - 1)] - 800000;
    return p2ratectl(st, pl, gop).base;
  };
  float base = 0.0f;
  // First codings at half the plan and above, or of nothing at all: no scale, no second coding.
  for (const int64_t bits : {500000, 1400000, 3000000, 0}) {
    EXPECT_FALSE(p2rescale(st, pl, 1, bits, q(1), base)) << bits;
    EXPECT_EQ(st.modelscale, 1.0f);
  }
  // Later GOPs far off the plan change nothing by themselves either.
  for (const auto& [bits, raised] : {std::pair{300000, 0}, {3000000, 1000000}}) {
    const float mean40 = st.mean40, shortmean = st.shortmean;
    const int g = gop.g + 1;
    EXPECT_EQ(next(g, bits, 1.0f, raised, 1.3f), mean40 * q(g) * 0.8f * shortmean);
    EXPECT_EQ(st.modelscale, 1.0f);
    EXPECT_EQ(st.slope, 1.0f);
  }
  // GOP 3 at 0.4 of its plan: the scale starts at 0.4^(1 / 2), the GOP is coded again on it,
  // with its corrections to the power 1 / 2.
  const float corr = st.mean40 * st.factor * st.shortmean;
  ASSERT_TRUE(p2rescale(st, pl, 3, 400000, q(3), base));
  EXPECT_FLOAT_EQ(st.modelscale, std::sqrt(0.4f));
  EXPECT_EQ(st.slope, 2.0f);
  EXPECT_FLOAT_EQ(base, st.modelscale * q(3) * std::sqrt(corr));
  // Its second coding at 0.6 of the plan's quantiser brought 2.5 times the planned bits; the
  // maximum-bitrate decision raised the quantiser by 1.25 and the bits fell to 1.28 times the
  // plan: a slope of ln(2.5 / 1.28) / ln(1.25) = 3, half way from 2.
  const float scale3 = st.modelscale, mean40 = st.mean40, shortmean = st.shortmean;
  base = next(4, 2500000, 0.6f, 1280000, 0.75f);
  EXPECT_NEAR(st.slope, 2.5f, 1e-3f);
  EXPECT_NEAR(st.modelscale, std::sqrt(scale3 * 0.6f * std::pow(2.5f, 1.0f / st.slope)), 1e-5f);
  // The scale on the plan's quantiser, with the feedback's corrections (the means as the GOP
  // before left them) on the slope.
  EXPECT_NEAR(base, st.modelscale * q(4) * std::pow(mean40 * 0.8f * shortmean, 1.0f / st.slope), 1e-4f);
  // A GOP that produced nothing measures nothing; and the scale starts only once.
  const float scale = st.modelscale;
  next(5, 0, 1.0f);
  EXPECT_EQ(st.modelscale, scale);
  EXPECT_FALSE(p2rescale(st, pl, 5, 100000, q(5), base));
}

struct raisecase {
  const char* what;
  float qi, qp, qb;
  int32_t rate, max;
  int profile, redos;
  float wqi, wqp, wqb;
  int wredos;
  float slope = 1.0f;
};

TEST(p2feedback, qraiseRows) {
  auto times = [](float q, double r) { return static_cast<float>(std::min(q * r, 31.0)); };
  const double r4 = double{1.03f}, r1 = double{1.05f} * 2.0;
  const raisecase cases[] = {
      {"all at 31", 31.0f, 31.0f, 31.0f, 9000000, 8000000, 2, 0, 31.0f, 31.0f, 31.0f, 0},
      {"within the maximum", 10.0f, 12.0f, 14.0f, 8000000, 8000000, 2, 0, 10.0f, 12.0f, 14.0f, 0},
      {"one bit above, profile 4", 10.0f, 12.0f, 14.0f, 8000001, 8000000, 4, 0, times(10.0f, r4),
       times(12.0f, r4), times(14.0f, r4), 1},
      {"twice, profile 1", 10.0f, 12.0f, 20.0f, 16000000, 8000000, 1, 0, times(10.0f, r1),
       times(12.0f, r1), 31.0f, 1},
      {"profile 4 ratio", 10.0f, 10.0f, 10.0f, 12000000, 8000000, 4, 2, times(10.0f, double{1.02f} * 1.5),
       times(10.0f, double{1.02f} * 1.5), times(10.0f, double{1.02f} * 1.5), 3},
      {"fourth raise: 1.05", 10.0f, 10.0f, 10.0f, 12000000, 8000000, 4, 3, times(10.0f, double{1.05f} * 1.5),
       times(10.0f, double{1.05f} * 1.5), times(10.0f, double{1.05f} * 1.5), 4},
      {"one below 30.9", 31.0f, 30.9f, 31.0f, 9000000, 8000000, 3, 0, 31.0f, 31.0f, 31.0f, 1},
      {"no maximum", 5.0f, 5.0f, 5.0f, 1, 0, 2, 0, 31.0f, 31.0f, 31.0f, 1},
      // Bits that fall with the square of the quantiser: the square root of the rates' ratio.
      {"slope 2", 10.0f, 10.0f, 10.0f, 16000000, 8000000, 4, 0, times(10.0f, std::sqrt(double{1.02f} * 2.0)),
       times(10.0f, std::sqrt(double{1.02f} * 2.0)), times(10.0f, std::sqrt(double{1.02f} * 2.0)), 1, 2.0f},
      // The least step on the slope, but never below 1.03.
      {"slope 1.5, the least step", 10.0f, 10.0f, 10.0f, 8050000, 8000000, 1, 0,
       times(10.0f, std::pow(double{1.07f}, 1.0 / 1.5)), times(10.0f, std::pow(double{1.07f}, 1.0 / 1.5)),
       times(10.0f, std::pow(double{1.07f}, 1.0 / 1.5)), 1, 1.5f},
      {"slope 2, at least 1.03", 10.0f, 10.0f, 10.0f, 8050000, 8000000, 4, 0, times(10.0f, double{1.03f}),
       times(10.0f, double{1.03f}), times(10.0f, double{1.03f}), 1, 2.0f},
  };
  for (const auto& c : cases) {
    vbvstate vs;
    vs.redos = c.redos;
    vs.bcount = 3;
    int anchor = 7;
    std::vector<int> restored;
    int texts = 0;
    redoctx rc{anchor, 2, true, [&](int slot) { restored.push_back(slot); }, [&](std::string_view) { ++texts; }};
    float qi = c.qi, qp = c.qp, qb = c.qb;
    qraise(qi, qp, qb, vs, rc, c.rate, c.max, c.profile, c.slope);
    EXPECT_EQ(qi, c.wqi) << c.what;
    EXPECT_EQ(qp, c.wqp) << c.what;
    EXPECT_EQ(qb, c.wqb) << c.what;
    EXPECT_EQ(vs.redos, c.wredos) << c.what;
    const bool redo = c.wredos > 0;
    EXPECT_EQ(anchor, redo ? 2 : 7) << c.what;
    EXPECT_EQ(restored, redo ? std::vector<int>{2} : std::vector<int>{}) << c.what;
    EXPECT_EQ(vs.bcount, redo ? 0 : 3) << c.what;
    EXPECT_EQ(texts, 0) << c.what;
  }
}


namespace grainoutcomes {

// A clip whose GOP bits fall with the quantiser to the power `slope`: quantiser `meets` brings
// the GOP's planned bits, a finer one more, a coarser one fewer.
struct modelclip {
  float slope = 2.0f;
  float meets = 5.0f;
  int64_t bits(float q, int32_t target) const {
    return std::llround(double(target) * std::pow(double(meets) / double(q), double(slope)));
  }
};

// The GOP's bits against its plan when coded on the base quantiser of a `p2ratectl` call.
double missof(const modelclip& clip, float base, int32_t target) {
  return double(clip.bits(base, target)) / double(target);
}

// No correction of the feedback's ladder: its distance per macroblock stays 0.
constexpr int32_t nodistance = INT32_MAX;

// A GOP whose first coding on the plan's quantiser brings less than half its plan is coded
// again; one that brings more keeps exactly the plan's quantiser.
TEST(GrainOutcomes, OnlyAGopFarBelowItsPlanIsCodedAgain) {
  const struct {
    double rel;  // the first coding's bits against the plan
    bool again;
  } cases[] = {{0.45, true}, {0.49, true}, {0.51, false}, {0.55, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    gopplan pl = plan(4);
    pl.target.assign(pl.qplan.size(), 1000000);
    p2state st;
    p2gop gop{1, 4, 300, 0, nodistance};
    const float base = p2ratectl(st, pl, gop).base;
    float again = 0.0f;
    EXPECT_EQ(p2rescale(st, pl, 1, std::llround(c.rel * 1000000), base, again), c.again);
    gop.g = 2;
    gop.produced = pl.cum[1];
    gop.firstbits = std::llround(c.rel * 1000000);
    gop.firstqi = base;
    const float next = p2ratectl(st, pl, gop).base;
    if (!c.again) EXPECT_EQ(next, pl.qplan[2]);  // the plan's quantiser, as on a clip the curve fits
  }
}

// Grain whose bits fall with the square of the quantiser, first coded at 0.4 of its plan: coded
// again on the scale, the GOP lands on its plan.
TEST(GrainOutcomes, TheSecondCodingOfGrainLandsOnItsPlan) {
  gopplan pl = plan(4);
  pl.target.assign(pl.qplan.size(), 1000000);
  p2state st;
  p2gop gop{1, 4, 300, 0, nodistance};
  const float base = p2ratectl(st, pl, gop).base;
  // The quantiser that meets the plan, where the plan's brings 0.4 of it.
  const modelclip clip{2.0f, base * std::sqrt(0.4f)};
  ASSERT_NEAR(missof(clip, base, 1000000), 0.4, 1e-6);
  float again = 0.0f;
  ASSERT_TRUE(p2rescale(st, pl, 1, clip.bits(base, 1000000), base, again));
  EXPECT_NEAR(missof(clip, again, 1000000), 1.0, 0.02);
}

// Once the scale is learnt, a clip that needs another scale from some GOP on is followed half
// way (in the logarithm) each GOP: every GOP's miss of its plan is the square root of the one
// before it.
TEST(GrainOutcomes, TheScaleFollowsAChangedClipHalfWay) {
  const int gops = 8;
  gopplan pl = plan(gops);
  pl.target.assign(pl.qplan.size(), 1000000);
  p2state st;
  p2gop gop{1, gops, 3000, 0, nodistance};
  const float base1 = p2ratectl(st, pl, gop).base;
  modelclip clip{2.0f, base1 * std::sqrt(0.4f)};
  float q = 0.0f;
  ASSERT_TRUE(p2rescale(st, pl, 1, clip.bits(base1, 1000000), base1, q));
  // From GOP 2 on the clip takes quantisers 1.6 times as coarse for its plan, relative to the
  // plan's own curve.
  std::vector<double> miss;
  int64_t produced = clip.bits(q, 1000000);
  for (int g = 2; g <= gops; ++g) {
    const auto gg = static_cast<std::size_t>(g);
    clip.meets = 1.6f * base1 * std::sqrt(0.4f) * pl.qplan[gg] / pl.qplan[1];
    gop.g = g;
    gop.produced = produced;
    const float qg = p2ratectl(st, pl, gop).base;
    const int64_t bits = clip.bits(qg, 1000000);
    miss.push_back(double(bits) / 1000000.0);
    produced += bits;
    gop.firstbits = bits;
    gop.firstqi = qg;
    gop.raisedbits = 0;
  }
  ASSERT_NEAR(miss[0], 1.6 * 1.6, 0.05);
  for (std::size_t k = 1; k < miss.size(); ++k)
    EXPECT_NEAR(std::log(miss[k]), 0.5 * std::log(miss[k - 1]), 0.02) << "GOP " << k + 2;
}

// On a clip whose bits fall with the square of the quantiser, the maximum-bitrate decision's
// raise by the clip's slope never takes less than 3 %: a GOP whose bits barely fall still reaches
// 31 within the second pass's bound on the attempts of a GOP, and no more than that: a GOP 1 %
// above its maximum lands less than 5 % below it.
TEST(GrainOutcomes, RaisesOnTheSlopeReach31AndLandNearTheMaximum) {
  int anchor = 0;
  redoctx rc{anchor, 0, false, {}, {}};
  vbvstate vs;
  float qi = 1.0f, qp = 1.0f, qb = 1.0f;
  int raises = 0;
  for (; raises < 1000; ++raises) {
    qraise(qi, qp, qb, vs, rc, 8000001, 8000000, 4, 2.0f);
    if (vs.redos == 0) break;
  }
  EXPECT_LE(raises, 120);  // the pass-2 loop's bound for the shortest GOP: 4 x 1 + 120 attempts
  // Profiles 2 to 4, whose least raise is below 1.03 on the slope (profile 1's 1.07 is not).
  for (const int profile : {2, 3, 4}) {
    SCOPED_TRACE(profile);
    vbvstate v;
    float i = 10.0f, p = 10.0f, b = 10.0f;
    const modelclip clip{2.0f, 10.0f};
    const int64_t rate = 8080000;  // 1 % above the maximum at quantiser 10
    qraise(i, p, b, v, rc, int32_t(rate), 8000000, profile, clip.slope);
    ASSERT_EQ(v.redos, 1);
    const double landed = double(clip.bits(i, int32_t(rate))) / 8000000.0;
    EXPECT_LT(landed, 1.0);
    EXPECT_GT(landed, 0.95);
  }
}

// A clip whose bits fall with the cube of the quantiser, after the scale started on the first
// slope of 2: each GOP that the maximum-bitrate decision coded again takes the slope half way to
// the 3 it measures, so a GOP 20 % above the maximum (profile 2), raised on the slope, lands 6.9 %
// below the maximum after one such GOP (slope 2.5) and 4.7 % below after two (2.75), on the way
// to the 2.9 % of the clip's own slope.
TEST(GrainOutcomes, TheSlopeFollowsRaisedGopsHalfWay) {
  const int gops = 6;
  gopplan pl = plan(gops);
  pl.target.assign(pl.qplan.size(), 1000000);
  p2state st;
  p2gop gop{1, gops, 3000, 0, nodistance};
  const float base1 = p2ratectl(st, pl, gop).base;
  const modelclip clip{3.0f, base1 * std::cbrt(0.4f)};
  float q = 0.0f;
  ASSERT_TRUE(p2rescale(st, pl, 1, clip.bits(base1, 1000000), base1, q));
  int64_t produced = clip.bits(q, 1000000);
  gop.firstbits = produced;
  gop.firstqi = q;
  const double landings[] = {0.931, 0.953};
  for (int g = 2; g <= 3; ++g) {
    gop.g = g;
    gop.produced = produced;
    const float qg = p2ratectl(st, pl, gop).base;
    // The raise of a GOP 20 % above the maximum on the slope learnt so far.
    if (g > 2) {
      int anchor = 0;
      redoctx rc{anchor, 0, false, {}, {}};
      vbvstate vs;
      float i = qg, p = qg, b = qg;
      qraise(i, p, b, vs, rc, 9600000, 8000000, 2, st.slope);
      const double landed = 1.2 * std::pow(double(qg) / double(i), 3.0);
      EXPECT_NEAR(landed, landings[g - 3], 0.003) << "GOP " << g;
    }
    // This GOP above its maximum, coded again 25 % coarser.
    gop.firstbits = clip.bits(qg, 1000000);
    gop.firstqi = qg;
    gop.raisedqi = qg * 1.25f;
    gop.raisedbits = clip.bits(gop.raisedqi, 1000000);
    produced += gop.raisedbits;
  }
  gop.g = 4;
  gop.produced = produced;
  const float q4 = p2ratectl(st, pl, gop).base;
  int anchor = 0;
  redoctx rc{anchor, 0, false, {}, {}};
  vbvstate vs;
  float i = q4, p = q4, b = q4;
  qraise(i, p, b, vs, rc, 9600000, 8000000, 2, st.slope);
  EXPECT_NEAR(1.2 * std::pow(double(q4) / double(i), 3.0), landings[1], 0.003);
}

}  // namespace grainoutcomes

}  // namespace
}  // namespace ostrel
