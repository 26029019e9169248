// The two-pass allocation: the bits-to-quantiser model on each side of its joints, the result
// lines, the stages on their edge cases (a plan already at the average, every GOP fixed),
// and hundreds of synthetic GOPs: the plan adds up, reaches the average or says it did not, and
// keeps its quantisers and round counts within their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "encoder/bitstream/bits.h"
#include "encoder/ratecontrol/brlimits.h"
#include "encoder/ratecontrol/interpass.h"
#include "tests/ratecontrol/plankit.h"

namespace ostrel {
namespace {

TEST(interpass, modelJoints) {
  const float below02 = std::nextafter(0.2f, 0.0f), above15 = std::nextafter(1.5f, 2.0f);
  EXPECT_NEAR(qmodel(1.0f), 4.0465, 5e-5);
  EXPECT_NEAR(qmodel(0.2f), 16.08, 5e-3);
  EXPECT_NEAR(qmodel(below02), 16.3, 1e-5);
  EXPECT_NEAR(qmodel(below02) - qmodel(0.2f), 0.22, 5e-3);
  EXPECT_NEAR(qmodel(1.5f), 2.387, 5e-4);
  EXPECT_NEAR(qmodel(above15), 2.4999, 1e-5);
  EXPECT_NEAR(qmodel(above15) - qmodel(1.5f), 0.11, 5e-3);
  // Planned quantisers: 10 % of the pass-1 bits, 3 and 10 times, none, and the zero divisions.
  const struct {
    int32_t p1bits, target;
    float want, tol;
  } cases[] = {
      {1000000, 100000, 26.1f, 1e-4f}, {1000000, 3000000, 1.857f, 1e-4f}, {1000000, 10000000, 1.0f, 0.0f},
      {1000000, 1000000, 4.0465f, 5e-5f}, {1000000, 0, 31.0f, 0.0f},   {0, 1000000, 1.0f, 0.0f},
      {0, 0, 1.0f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(qplanof(c.p1bits, c.target, 12, 25.0), c.want, c.tol) << c.p1bits << " " << c.target;
}

TEST(interpass, resultLines) {
  EXPECT_EQ(ipinfoline(4000000, 4000000, 90), " bitrate set to  4000");
  const std::string w = ipinfoline(3999000, 4000000, 50);
  EXPECT_EQ(w, " WARNING, bitrate set to  3999    , different from specified bitrate");
  EXPECT_EQ(w.substr(26, 4), "3999");   // characters 27..30
  EXPECT_EQ(w.substr(30, 4), "    ");   // 31..34
  EXPECT_EQ(w.substr(34, 2), ", ");     // the tail from 35
  EXPECT_EQ(ipinfoline(3999000, 4000000, 51),
            " WARNING, bitrate set to  3999    , different from specified bitrate, maybe caused by high bias setting");
  EXPECT_EQ(ipinfoline(12345678, 4000000, 0).substr(26, 9), "12346   ,");
  const std::vector<std::string> want = {"bitrate set to:                  4000 kb/s",
                                         "estimated output file length:    292969 kB",
                                         "intermediate encoding time:      1.23 s"};
  EXPECT_EQ(iploglines(4000000, 600.0, 1.234f), want);  // 4000000 x 600 / 8192 = 292968.75
}

ipsettings settings(int32_t avg, int32_t max) {
  ipsettings s;
  s.avgrate = avg;
  s.maxrate = max;
  s.vbvbytes = 229376;
  return s;
}

// What every plan must satisfy.
void expectsound(const p1stats& s, const gopplan& plan, int32_t p, const ipsettings& set) {
  int64_t sum = 0;
  for (int g = 1; g <= s.gops; ++g) {
    const auto i = static_cast<std::size_t>(g);
    sum += plan.target[i];
    ASSERT_EQ(plan.cum[i], sum) << g;
    ASSERT_GE(plan.qplan[i], 1.0f) << g;
    ASSERT_LE(plan.qplan[i], 31.0f) << g;
  }
  ASSERT_EQ(plan.plantotal, sum);
  std::vector<int32_t> rates(plan.trate.size());
  ASSERT_EQ(gopavgrate(s.view(), plan.target, rates), p);  // P is the plan's own average
  const std::string line = ipinfoline(p, set.avgrate, set.bias);
  ASSERT_EQ(line.rfind(p == set.avgrate ? " bitrate set to" : " WARNING, bitrate set to", 0), 0u) << line;
}

TEST(interpass, planAlreadyAtTheAverageIsBroughtBackAfterTheBoost) {
  p1stats s(120, 1200);
  for (int g = 0; g < 100; ++g) s.add(12, 4800000, g % 4 == 0 ? 30 : 120);  // 10 Mbit/s each
  const ipsettings set = settings(10000000, 15000000);
  iprounds r;
  std::vector<int> pcts;
  const int32_t p = interpass(s.view(), set, s.plan, s.caps, s.marks, [&](int pct) { pcts.push_back(pct); }, &r);
  EXPECT_EQ(pcts, (std::vector<int>{25, 50, 75}));
  EXPECT_EQ(r.stage[0], 0);  // P = the average: stage 1 skipped
  EXPECT_EQ(r.stage[1], 0);  // stage 2 compares the stale P: nothing either
  EXPECT_GT(r.stage[2], 0);  // stage 3 brings the boosted plan back down
  EXPECT_EQ(p, 10000000);
  expectsound(s, s.plan, p, set);
  EXPECT_GT(s.plan.target[1], s.plan.target[2]);  // the dark GOP keeps more bits
}

TEST(interpass, everyGopFixedEndsAtOnce) {
  p1stats s(60, 600);
  for (int g = 0; g < 50; ++g) s.add(12, 4800000, 10);  // all equally dark: all fixed
  for (float zone : {1.0f, 0.5f}) {
    for (int g = 1; g <= s.gops; ++g) s.stats.zonemean[static_cast<std::size_t>(g)] = zone;
    const ipsettings set = settings(6000000, 15000000);
    iprounds r;
    const int32_t p = interpass(s.view(), set, s.plan, s.caps, s.marks, {}, &r);
    EXPECT_LE(r.stage[0] + r.stage[1] + r.stage[2], 3) << zone;
    EXPECT_EQ(r.unitsteps, 0) << zone;
    EXPECT_NE(p, 6000000) << zone;
    expectsound(s, s.plan, p, set);
  }
}

TEST(interpass, switchesOfTheTrendMarksAndTheDarkBoost) {
  p1stats s(40, 400);
  for (int g = 0; g < 30; ++g) s.add(12, 4800000 + 10000 * g, g % 3 == 0 ? 20 : 100);
  for (int f = s.first; f < s.first + s.frames; ++f) s.marks[f] = 7;
  ipsettings set = settings(9000000, 12000000);
  set.psytrend = false;
  set.psydark = false;
  gopplan plain = s.plan;
  interpass(s.view(), set, plain, s.caps, s.marks);
  for (int f = s.first; f < s.first + s.frames; ++f) ASSERT_EQ(s.marks[f], 7);
  set.psytrend = set.psydark = true;
  gopplan boosted = s.plan;
  interpass(s.view(), set, boosted, s.caps, s.marks);
  for (int f = s.first; f < s.first + s.frames; ++f) ASSERT_LE(s.marks[f], 1);
  // Relative to a bright GOP, a dark one gets more with the boost than without.
  EXPECT_GT(double(boosted.target[1]) / boosted.target[2], double(plain.target[1]) / plain.target[2]);
}

// The rescaling written round by round, as plainly as it reads: every round averages the whole
// plan, and every unit step is its own round. The allocation keeps its averages per changed GOP
// and takes a run of unit steps at once; both must give the same plan.
struct literalplan {
  const p1view& v;
  gopplan& plan;

  int32_t avgrate() { return gopavgrate(v, plan.target, plan.trate); }

  void stage(int32_t& p, float down, float up, bool capped) {
    const int32_t avg = plan.avgrate;
    if (p > avg) {
      for (int r = 0; r < 10000 && p > avg; ++r) {
        for (int g = 1; g <= v.gops; ++g) {
          const auto i = static_cast<std::size_t>(g);
          if (plan.trate[i] > plan.minrate && plan.fixed[i] == 0)
            plan.target[i] = roundhalf(static_cast<float>(plan.target[i]) * down);
        }
        p = avgrate();
      }
    } else if (p < avg) {
      for (int r = 0; r < 10000 && p < avg; ++r) {
        for (int g = 1; g <= v.gops; ++g) {
          const auto i = static_cast<std::size_t>(g);
          const bool room = !capped || static_cast<float>(plan.trate[i]) * 1.0001f < static_cast<float>(plan.maxrate);
          if (room && plan.fixed[i] == 0) plan.target[i] = roundhalf(static_cast<float>(plan.target[i]) * up);
        }
        p = avgrate();
      }
    }
  }

  void unitsteps(int32_t& p) {
    const int32_t avg = plan.avgrate;
    if (p == avg) return;
    int s = 1;
    int64_t k = 0;
    do {
      const int d = p < avg ? 1 : -1;
      while (d > 0 ? p < avg : p > avg) {
        for (int g = 1; g <= v.gops; g += s)
          if (plan.fixed[static_cast<std::size_t>(g)] == 0) plan.target[static_cast<std::size_t>(g)] += d;
        p = avgrate();
        if (++k > 100000) return;
      }
      ++s;
    } while (p != avg && s < 1000);
  }

  int32_t run(const ipsettings& set, sizecaps& caps, trendtab& marks) {
    piccaps(v, set.vbvbytes, caps);
    plan.avgrate = set.avgrate;
    plan.maxrate = set.maxrate;
    std::fill(plan.fixed.begin(), plan.fixed.end(), uint8_t{0});
    brlimits(plan.avgrate, plan.maxrate, plan.minrate, set.bias, set.minbrfactor);
    if (set.psytrend) trendmark(v.src.lumasums, v.src.cutflags, v.firstframe, v.lastframe, v.mbcount, marks);
    int32_t p = gopavgrate(v, v.stats.bits, plan.p1rate);
    gopdark(v, plan);
    for (int g = 1; g <= v.gops; ++g) {
      const auto i = static_cast<std::size_t>(g);
      plan.target[i] = static_cast<int32_t>(static_cast<float>(v.stats.bits[i]) * v.stats.zonemean[i]);
      plan.trate[i] = plan.p1rate[i];
    }
    stage(p, 0.99f, 1.01f, false);
    if (set.psydark) gopdarkboost(v, plan);
    stage(p, 0.999f, 1.001f, false);
    gopmaxcap(v, plan.maxrate, plan);
    p = avgrate();
    stage(p, 0.9999f, 1.0001f, true);
    unitsteps(p);
    return p;
  }
};

TEST(interpass, sameAsTheRoundByRoundForm) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed * 31);
    std::uniform_int_distribution<int> len(1, 18), luma(6, 200), act(1, 32), kind(0, 11);
    std::lognormal_distribution<double> size(14.0, 0.8);
    std::uniform_real_distribution<float> zone(0.5f, 1.5f);
    const int gops = 40;
    p1stats s(gops, gops * 18);
    s.mbcount = 396;
    s.fps = seed % 2 == 0 ? 30000.0 / 1001.0 : 25.0;
    for (int g = 0; g < gops; ++g) {
      const int k = kind(rng);  // a few GOPs of tiny targets that no factor moves
      s.add(len(rng), k == 0 ? 40 : static_cast<int32_t>(size(rng)), luma(rng), act(rng), zone(rng));
    }
    std::vector<int32_t> rates(static_cast<std::size_t>(gops) + 4);
    const int32_t p1 = gopavgrate(s.view(), s.stats.bits, rates);
    const double scales[] = {0.5, 0.97, 1.0, 1.6};
    for (double scale : scales) {
      ipsettings set = settings(static_cast<int32_t>(p1 * scale), static_cast<int32_t>(p1 * scale * (1.0 + seed * 0.15)));
      set.bias = static_cast<int32_t>(seed * 12 % 101);
      set.psydark = seed % 3 != 0;
      gopplan mine = s.plan, theirs = s.plan;
      sizecaps caps = s.caps;
      trendtab marks = s.marks;
      const int32_t p = interpass(s.view(), set, mine, caps, marks);
      const p1view view = s.view();
      literalplan lit{view, theirs};
      const int32_t q = lit.run(set, caps, marks);
      ASSERT_EQ(p, q) << seed << " " << scale;
      ASSERT_EQ(mine.target, theirs.target) << seed << " " << scale;
      ASSERT_EQ(mine.trate, theirs.trate) << seed << " " << scale;
      ASSERT_EQ(mine.fixed, theirs.fixed) << seed << " " << scale;
    }
  }
}

// Hundreds of GOPs of random lengths, sizes, zone factors and luminances (some dark enough to be
// fixed), against averages below, at and above the first pass's.
TEST(interpass, syntheticStatisticsAddUp) {
  int reached = 0, runs = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(1, 18), luma(8, 200), act(1, 32);
    std::lognormal_distribution<double> size(15.0, 0.6);
    std::uniform_real_distribution<float> zone(0.7f, 1.3f);
    const int gops = 200 + static_cast<int>(seed) * 50;
    p1stats s(gops, gops * 18);
    s.mbcount = 1350;
    for (int g = 0; g < gops; ++g)
      s.add(len(rng), static_cast<int32_t>(size(rng)), luma(rng), act(rng), seed % 3 == 0 ? 1.0f : zone(rng));
    std::vector<int32_t> rates(static_cast<std::size_t>(gops) + 4);
    const int32_t p1 = gopavgrate(s.view(), s.stats.bits, rates);
    for (double scale : {0.6, 1.0, 1.4}) {
      ipsettings set = settings(static_cast<int32_t>(p1 * scale), static_cast<int32_t>(p1 * scale * 1.8));
      set.bias = static_cast<int32_t>(seed * 8);
      const int32_t p = interpass(s.view(), set, s.plan, s.caps, s.marks);
      expectsound(s, s.plan, p, set);
      ++runs;
      reached += p == set.avgrate ? 1 : 0;
    }
  }
  EXPECT_GE(reached, runs - 2);
}

// Any statistics, however odd (GOPs of no bits, zone factors of 0, huge sizes, averages far from
// the first pass's): quantisers within 1..31 and every stage within its round limit. Some of these
// run stage 3 and the unit steps to their limits; bench_ratecontrol shows the time.
TEST(interpass, propertyBoundsOnAnyStatistics) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed * 77);
    std::uniform_int_distribution<int> len(1, 36), luma(0, 255), act(1, 32), kind(0, 9);
    std::uniform_int_distribution<int32_t> bits(0, 200000000);
    std::uniform_real_distribution<float> zone(0.0f, 3.0f);
    const int gops = 2000;
    p1stats s(gops, gops * 36);
    s.mbcount = 8160;
    s.fps = seed % 2 == 0 ? 30000.0 / 1001.0 : 25.0;
    for (int g = 0; g < gops; ++g) {
      const int k = kind(rng);
      s.add(len(rng), k == 0 ? 0 : k == 1 ? 64 : bits(rng), luma(rng), act(rng), k == 2 ? 0.0f : zone(rng));
    }
    std::uniform_int_distribution<int32_t> rate(100000, 80000000);
    ipsettings set = settings(rate(rng), rate(rng));
    set.minbrfactor = 0.5f + static_cast<float>(seed) * 0.25f;
    iprounds r;
    const int32_t p = interpass(s.view(), set, s.plan, s.caps, s.marks, {}, &r);
    expectsound(s, s.plan, p, set);
    for (int64_t n : r.stage) ASSERT_LE(n, 10000);
    ASSERT_LE(r.unitsteps, 100001);
  }
}

}  // namespace
}  // namespace ostrel
