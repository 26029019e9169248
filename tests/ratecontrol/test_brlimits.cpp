// Bitrate limits and trend marks: the worked limits, the ladder at its thresholds, and the marks
// on synthetic luma ramps (dark sloped runs only, scene cuts, the clean-up, short encodes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "encoder/ratecontrol/brlimits.h"

namespace ostrel {
namespace {

TEST(brlimits, workedLimits) {
  const struct {
    int32_t avg, max;
    float factor;
    int32_t bias, wantmin, wantmax;
  } cases[] = {
      {4000000, 8000000, 1.0f, 0, 2699531, 8000000},   // R near 2.96: f = 0
      {4000000, 8000000, 1.0f, 50, 3349765, 6000000},
      {4000000, 4400000, 1.0f, 0, 4000000, 4160000},   // R = 1.1 exactly: f = 0.6
      {4000000, 4400000, 1.0f, 100, 4000000, 4000000},
      {4000000, 4000000, 1.0f, 0, 4000000, 4000000},   // maximum = average
      {4000000, 4000000, 0.5f, 0, 2500000, 4000000},   // R = 1.6: f = 0
      {4000000, 20000000, 1.0f, 0, 2374201, 9600000},  // maximum held to 2.4 x average
      {6000000, 9000000, 0.8f, 30, 4666488, 8100000},
      {5000000, 5200000, 1.0f, 0, 5000000, 5040000},   // R = 1.04: f = 0.8
      {5000000, 5150000, 1.0f, 0, 5000000, 5030000},   // R = 1.03, the threshold: f = 0.8
  };
  for (const auto& c : cases) {
    int32_t max = c.max, min = -1;
    brlimits(c.avg, max, min, c.bias, c.factor);
    EXPECT_EQ(min, c.wantmin) << c.avg << " " << c.max << " " << c.bias;
    EXPECT_EQ(max, c.wantmax) << c.avg << " " << c.max << " " << c.bias;
  }
}

TEST(brlimits, ladderAtItsThresholds) {
  const float below = -1.0f;  // marks "the largest float below the threshold"
  const struct {
    float r;
    float below_or_at;
    float want;
  } cases[] = {
      {0.0f, 0.0f, 1.0f},     {1.01f, below, 1.0f},  {1.01f, 0.0f, 0.9f},  {1.03f, 0.0f, 0.8f},
      {1.06f, below, 0.8f},   {1.06f, 0.0f, 0.7f},   {1.1f, below, 0.7f},  {1.1f, 0.0f, 0.6f},
      {1.2f, 0.0f, 0.45f},    {1.25f, 0.0f, 0.4f},   {1.45f, 0.0f, 0.2f},  {1.55f, 0.0f, 0.1f},
      {1.6f, below, 0.1f},    {1.6f, 0.0f, 0.0f},    {1000.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const float r = c.below_or_at == below ? std::nextafter(c.r, 0.0f) : c.r;
    EXPECT_EQ(brladder(r), c.want) << std::hexfloat << r;
  }
  // A ratio that is not a number, or infinite (a working minimum of 0): no pull at all.
  EXPECT_EQ(brladder(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(brladder(std::numeric_limits<float>::infinity()), 0.0f);
}

// A clip of `n` frames from frame 100 with 10 macroblocks a picture.
struct clip {
  static constexpr int first = 100;
  static constexpr int mbs = 10;
  int last;
  framearray<int32_t> luma;
  framearray<int8_t> cuts;
  trendtab marks;

  explicit clip(int n) : last(first + n - 1) {
    luma.alloc(first, last);
    cuts.alloc(first, last);
    marks.alloc(first, last);
    for (int f = first; f <= last; ++f) marks[f] = 7;  // stale values: every frame gets written
  }
  // Luma sums from `start` changing by `step` per frame.
  clip& ramp(int32_t start, int32_t step) {
    for (int f = first; f <= last; ++f) luma[f] = start + step * (f - first);
    return *this;
  }
  // Luma sums from `start` growing by the factor `growth` per frame (a steady relative slope).
  clip& geometric(int32_t start, double growth) {
    for (int f = first; f <= last; ++f) luma[f] = static_cast<int32_t>(std::lround(start * std::pow(growth, f - first)));
    return *this;
  }
  clip& cut(int frame) {
    cuts[frame] = -1;
    return *this;
  }
  // The marked frames.
  std::vector<int> run() {
    trendmark(luma, cuts, first, last, mbs, marks);
    std::vector<int> m;
    for (int f = first; f <= last; ++f) {
      EXPECT_TRUE(marks[f] == 0 || marks[f] == 1) << f;
      if (marks[f] != 0) m.push_back(f);
    }
    return m;
  }
};

std::vector<int> frames(int from, int to) {
  std::vector<int> v;
  for (int f = from; f <= to; ++f) v.push_back(f);
  return v;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(trendmark, marksOnlyDarkSlopedRuns) {
  const int f0 = clip::first;
  // Steep (relative slope 0.06 > 0.05) and steady (0.03: every window above 0.02) dark ramps,
  // rising and falling: every frame but the last eight.
  EXPECT_EQ(clip(40).geometric(10000, 1.06).run(), frames(f0, f0 + 31));
  EXPECT_EQ(clip(40).geometric(20000, 1.03).run(), frames(f0, f0 + 31));
  EXPECT_EQ(clip(40).geometric(120000, 0.94).run(), frames(f0, f0 + 31));
  // Too gentle (0.01), flat, or bright (12288 per macroblock and above): none.
  EXPECT_EQ(clip(40).geometric(50000, 1.01).run(), std::vector<int>{});
  EXPECT_EQ(clip(40).ramp(50000, 0).run(), std::vector<int>{});
  EXPECT_EQ(clip(40).ramp(122880, 8000).run(), std::vector<int>{});
  // A falling ramp that starts at exactly 12288 per macroblock: its first frame is not dark.
  EXPECT_EQ(clip(40).geometric(122880, 0.94).run(), frames(f0 + 1, f0 + 31));
}

TEST(trendmark, sceneCutsAndTheCleanUp) {
  const int f0 = clip::first;
  // A cut at c unmarks the six frames before it. Two cuts leave c2 - c1 - 6 marked frames
  // between them: one and two vanish in the clean-up, three survive.
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 20).run(), frames(f0, f0 + 13) + frames(f0 + 20, f0 + 51));
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 20).cut(f0 + 27).run(),
            frames(f0, f0 + 13) + frames(f0 + 27, f0 + 51));
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 20).cut(f0 + 28).run(),
            frames(f0, f0 + 13) + frames(f0 + 28, f0 + 51));
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 20).cut(f0 + 29).run(),
            frames(f0, f0 + 13) + frames(f0 + 20, f0 + 22) + frames(f0 + 29, f0 + 51));
  // A single mark at the first frame is never examined by the clean-up; a cut on the frame
  // itself does not count.
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 7).run(), frames(f0, f0) + frames(f0 + 7, f0 + 51));
  // A pair at the end of the marked range, just before the last eight: cleared.
  EXPECT_EQ(clip(60).geometric(20000, 1.03).cut(f0 + 50).run(), frames(f0, f0 + 43));
}

TEST(trendmark, zeroLumaAndShortEncodes) {
  const int f0 = clip::first;
  // A black frame inside a steep dark ramp: its own slopes are not numbers, so it stays unmarked
  // while the frames before it, whose windows hold the 0, still are.
  clip c(40);
  c.geometric(10000, 1.06);
  c.luma[f0 + 10] = 0;
  const std::vector<int> m = c.run();
  EXPECT_EQ(std::count(m.begin(), m.end(), f0 + 10), 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), f0 + 9), 1);
  // Fewer than nine frames: none; nine: the first frame only (its own run, never cleaned up).
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(clip(n).geometric(10000, 1.06).run(), std::vector<int>{}) << n;
  EXPECT_EQ(clip(9).geometric(10000, 1.06).run(), frames(f0, f0));
  // No macroblocks: nothing marked, every frame written.
  clip z(20);
  z.geometric(10000, 1.06);
  trendmark(z.luma, z.cuts, z.first, z.last, 0, z.marks);
  for (int f = z.first; f <= z.last; ++f) EXPECT_EQ(z.marks[f], 0);
}

}  // namespace
}  // namespace ostrel
