// One-pass variable bitrate's pure steps: the sample choice, the fit's matrix inversion, the size
// plan (seeds, fills, budget fits, the window rule, the ends of the fits) and the feedback table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "encoder/ratecontrol/vbrplan.h"

namespace ostrel {
namespace {

std::vector<int> flagged(const framearray<uint8_t>& f, int first) {
  std::vector<int> pos;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[first + static_cast<int>(i)] != 0) pos.push_back(static_cast<int>(i) + 1);
  return pos;
}

TEST(vbrplan, shareAndPick) {
  const int shares[][2] = {{3000, 40}, {3001, 30}, {6001, 20}, {12001, 15}, {20001, 12}, {50001, 10}, {200001, 8}};
  for (const auto& s : shares) EXPECT_EQ(vbrshare(s[0]), static_cast<float>(s[1]) / 10.0f) << s[0];

  const struct {
    int n;
    float share;
    int groups;
    std::vector<int> head;  // the first flagged positions
    std::size_t nflags;
  } cases[] = {
      {3000, 4.0f, 40, {3, 4, 6, 79, 80, 82}, 120},  // step (3000 - 7) / 39 = 76
      {3001, 3.0f, 30, {3, 4, 6, 106, 107, 109}, 90},
      {250000, 0.8f, 666, {3, 4, 6, 378, 379, 381}, 1998},
      {10, 4.0f, 3, {3, 4, 5, 6, 7, 8}, 6},  // step 1: the groups overlap
      {6, 4.0f, 3, {1, 2, 3, 4, 5, 6}, 6},   // step -1: groups at 3, 2 and 1
      {5, 4.0f, 3, {}, 0},
      {0, 4.0f, 3, {}, 0},
  };
  for (const auto& c : cases) {
    const int first = 100;
    framearray<uint8_t> f;
    f.alloc(first, first + c.n - 1);
    if (c.n > 0) f[first + c.n - 1] = 1;  // stale flags are cleared
    EXPECT_EQ(vbrpick(c.share, first, first + c.n - 1, f), c.groups) << c.n;
    const std::vector<int> pos = flagged(f, first);
    EXPECT_EQ(pos.size(), c.nflags) << c.n;
    for (std::size_t i = 0; i < c.head.size() && i < pos.size(); ++i) EXPECT_EQ(pos[i], c.head[i]) << c.n << " " << i;
  }
}

// Column by column: a[j * n + i] is row i, column j.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(j * n + i)] += a[static_cast<std::size_t>(k * n + i)] * b[static_cast<std::size_t>(j * n + k)];
  return c;
}

TEST(vbrplan, matinvCases) {
  // Rows (4 7), (2 6): the inverse is (0.6 -0.7), (-0.2 0.4); a row-major reading would invert
  // the transpose instead.
  std::vector<double> inv(4);
  EXPECT_EQ(matinv(std::vector<double>{4, 2, 7, 6}, inv, 2), 0);
  const std::array<double, 4> want = {0.6, -0.2, -0.7, 0.4};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(inv[i], want[i], 1e-12) << i;

  const struct {
    std::vector<double> a;
    int n;
    int status;
  } cases[] = {
      {{1, 1, 1, 2, 3, 5, 4, 9, 25}, 3, 0},  // the fit's shape: rows (1, r, r^2)
      {{0, 1, 1, 0}, 2, 0},                  // zero first pivot: row 2 added to row 1
      {{0, 1, 2, 2, 0, 1, 3, 1, 0}, 3, 0},
      {{0, 0, 1, 1, 0, 0, 0, 1, 0}, 3, -1},  // zero pivot, zero below, although row 3 could serve
      {{1, 2, 2, 4}, 2, -2},                 // singular: the second pivot is exactly 0
      {{0, 0, 0, 0}, 2, -1},
  };
  for (const auto& c : cases) {
    std::vector<double> out(c.a.size(), -7.0);
    EXPECT_EQ(matinv(c.a, out, c.n), c.status);
    if (c.status != 0) continue;
    const std::vector<double> id = product(c.a, out, c.n);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_NEAR(id[static_cast<std::size_t>(j * c.n + i)], i == j ? 1.0 : 0.0, 1e-12);
  }
}

struct plankit {
  vbrrange rg;
  framearray<uint8_t> flags;
  framearray<int64_t> plan;
  plankit(int n, int32_t bitrate, int32_t maxbitrate) {
    rg = {500, 500 + n - 1, bitrate, maxbitrate, 25.0};
    flags.alloc(rg.first, rg.last);
    plan.alloc(rg.first, rg.last);
  }
  void flag(std::initializer_list<int> positions) {
    for (int p : positions) flags[rg.first + p - 1] = 1;
  }
  int64_t at(int pos) const { return plan[rg.first + pos - 1]; }
  int64_t frame(int pos) const { return pos == 1 ? at(1) : at(pos) - at(pos - 1); }
  double budget() const { return (rg.last - rg.first + 1) * static_cast<double>(rg.bitrate) / (8.0 * rg.fps); }
};

TEST(vbrplan, sizesExactBudgetAccumulates) {
  // 15000-byte GOPs give 1000 bytes a frame, exactly the budget of 200 kbit/s at 25 fps: no fit,
  // no window, the smoothing keeps a flat plan, and the plan accumulates.
  plankit k(100, 200000, 15000000);
  k.plan[k.rg.first + 40] = 99;  // stale entries are cleared
  k.flag({3, 30, 60});
  vbrsizes(std::vector<int32_t>{15000, 15000, 15000}, k.flags, k.plan, k.rg);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(k.at(i), 1000 * i) << i;
}

TEST(vbrplan, sizesFitTheBudget) {
  const struct {
    int n;
    int32_t bitrate;
    std::vector<int32_t> sizes;
  } cases[] = {
      {300, 4000000, {44, 90000, 300000, 120000}},  // from below
      {300, 400000, {150000, 600000, 30000, 90000}},  // from above
      {31, 1000000, {20000, 80000}},
  };
  for (const auto& c : cases) {
    plankit k(c.n, c.bitrate, 100000000);
    k.flag({3, c.n / 3, c.n / 2, 2 * c.n / 3});
    vbrsizes(c.sizes, k.flags, k.plan, k.rg);
    const double t = k.budget();
    EXPECT_NEAR(static_cast<double>(k.at(c.n)), t, 0.0011 * t + c.n) << c.n << " " << c.bitrate;
    for (int i = 2; i <= c.n; ++i) ASSERT_GE(k.at(i), k.at(i - 1)) << i;
  }
}

TEST(vbrplan, sizesSeedsAndFills) {
  // Seeds at 3 (200 a frame) and 80 (800 a frame): a line between them, the last seed's value to
  // the end of the range.
  plankit k(120, 200000, 100000000);
  k.flag({3, 80});
  vbrsizes(std::vector<int32_t>{3000, 12000}, k.flags, k.plan, k.rg);
  EXPECT_LT(k.frame(10), k.frame(40));
  EXPECT_LT(k.frame(40), k.frame(70));
  EXPECT_LT(k.frame(70), k.frame(110));
  EXPECT_GE(k.frame(120), k.frame(100));
  EXPECT_NEAR(static_cast<double>(k.at(120)), k.budget(), 0.0011 * k.budget() + 120);
  // A seed is the sample's size / 15, truncated: 44 -> 2, 14 -> 0.
  plankit s(15, 0, 100000000);
  s.flag({3});
  s.rg.bitrate = 15 * 2 * 8;
  s.rg.fps = 15.0;
  vbrsizes(std::vector<int32_t>{44}, s.flags, s.plan, s.rg);
  EXPECT_EQ(s.at(15), 30);
}

TEST(vbrplan, sizesWindowRule) {
  // 1000 bytes a frame at 25 fps is 200 kbit/s: above 85 % of the maximum the first windows come
  // down, the last frames (no complete window before the last frame) do not.
  const struct {
    int n;
    int32_t maxbitrate;
    bool cut;
  } cases[] = {
      {15, 200000, false},             // no window at all
      {30, 200000, true},              // frames 1..15 only
      {30, 235295, false},             // 200000 / 0.85 rounded up: not above
      {30, 235294, true},
  };
  for (const auto& c : cases) {
    plankit k(c.n, 200000, c.maxbitrate);
    k.flag({3});
    vbrsizes(std::vector<int32_t>{15000}, k.flags, k.plan, k.rg);
    if (c.cut) {
      EXPECT_LT(k.frame(8), k.frame(c.n - 1)) << c.n << " " << c.maxbitrate;
    } else {
      for (int i = 1; i <= c.n; ++i) ASSERT_EQ(k.frame(i), 1000) << c.n << " " << c.maxbitrate << " " << i;
    }
  }
}

TEST(vbrplan, sizesEndWithoutUsableSeeds) {
  // Black frames: seeds too small for a 0.1 % step, or none, or more flags than sizes. The fits
  // end and nothing outside the sizes is read.
  const struct {
    std::vector<int32_t> sizes;
    int64_t perframe;
  } cases[] = {{{14, 14}, 0}, {{100, 100}, 6}, {{}, 0}, {{300}, 20}};
  for (const auto& c : cases) {
    plankit k(60, 4000000, 8000000);
    k.flag({3, 20, 40});
    vbrsizes(c.sizes, k.flags, k.plan, k.rg);
    EXPECT_EQ(k.at(60), 60 * c.perframe) << c.sizes.size();
  }
}

TEST(vbrplan, feedbackTable) {
  const struct {
    int32_t left;
    int64_t offset;  // bits written less 8 x the plan
    float bigq, q;
    vbrcounts in;
    float wantq, wantbigq;
    vbrcounts out;
  } cases[] = {
      {10000, 3999999, 5.0f, 9.0f, {}, 5.0f, 5.0f, {0, 1}},             // within one second: q := Q
      {10000, -3999999, 5.0f, 2.0f, {}, 5.0f, 5.0f, {1, 0}},
      {10000, -4000000, 5.0f, 5.0f, {}, 0.97f * 5.0f, 5.0f, {1, 0}},   // below: 3 % down
      {10000, -4000000, 5.0f, 4.0f, {}, 0.95f * 5.0f - 0.4f, 5.0f, {1, 0}},  // floor raises q
      {10000, 4000000, 5.0f, 5.0f, {}, 5.0f / 0.97f, 5.0f, {0, 1}},    // above: up
      {10000, 4000000, 5.0f, 6.0f, {}, 1.05f * 5.0f + 0.4f, 5.0f, {0, 1}},   // ceiling lowers q
      {30000, -9000000, 5.0f, 4.0f, {}, 0.98f * 5.0f - 0.3f, 5.0f, {1, 0}},
      {1500, 9000000, 5.0f, 6.5f, {}, 1.2f * 5.0f + 0.5f, 5.0f, {0, 0}},
      {999, -9000000, 5.0f, 3.0f, {}, 0.76f * 5.0f - 0.5f, 5.0f, {0, 0}},
      {10000, -9000000, 5.0f, 5.0f, {200, 0}, 0.97f * 5.0f, 5.0f * 0.96f, {0, 0}},  // 201 under
      {10000, 9000000, 5.0f, 5.0f, {0, 200}, 5.0f / 0.97f, 5.0f / 0.96f, {0, 0}},
      {10000, 9000000, 5.0f, 5.0f, {150, 0}, 5.0f / 0.97f, 5.0f, {0, 1}},       // resets under
      {4500, -9000000, 5.0f, 5.0f, {150, 0}, 0.97f * 5.0f, 5.0f * 0.96f, {0, 0}},  // inherited, N 100
      {4500, -9000000, 5.0f, 5.0f, {50, 7}, 0.97f * 5.0f, 5.0f, {50, 7}},        // counts frozen
      {3000, 0, 5.0f, 5.0f, {0, 61}, 5.0f, 5.0f / 0.96f, {0, 0}},                 // N 60, K 0.96
      {2999, 0, 5.0f, 5.0f, {41, 0}, 5.0f, 5.0f * 0.95f, {0, 0}},                 // N 40, K 0.95
  };
  for (const auto& c : cases) {
    vbrcounts cnt = c.in;
    float bigq = c.bigq, q = c.q;
    const int64_t plan = 123456789;
    vbrfeedback(cnt, {8 * plan + c.offset, plan, c.left, 4000000}, bigq, q);
    EXPECT_EQ(q, c.wantq) << c.left << " " << c.offset;
    EXPECT_EQ(bigq, c.wantbigq) << c.left << " " << c.offset;
    EXPECT_EQ(cnt.under, c.out.under) << c.left << " " << c.offset;
    EXPECT_EQ(cnt.over, c.out.over) << c.left << " " << c.offset;
  }
}

}  // namespace
}  // namespace ostrel
