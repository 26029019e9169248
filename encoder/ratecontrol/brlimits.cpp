/*
 * Derives the plan's working bitrate limits and the trend marks. brlimits places a minimum below
 * the average, scaled from how far the maximum lies above it, and then the ladder and the bias
 * draw both limits towards the average. trendmark scores each frame by the relative slopes of its
 * luma sums, then prunes runs that are too short.
 */
#include "encoder/ratecontrol/brlimits.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "encoder/bitstream/bits.h"

namespace ostrel {

float brladder(float r) {
  static constexpr std::array<float, 14> upper = {1.01f, 1.03f, 1.06f, 1.1f, 1.15f, 1.2f, 1.25f,
                                                  1.3f,  1.35f, 1.4f,  1.45f, 1.5f, 1.55f, 1.6f};
  static constexpr std::array<float, 14> factor = {1.0f,  0.9f, 0.8f,  0.7f, 0.6f,  0.5f,  0.45f,
                                                   0.4f,  0.35f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f};
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (r < upper[i]) return factor[i];
  return 0.0f;
}

void brlimits(int32_t avg, int32_t& max, int32_t& min, int32_t bias, float minbrfactor) {
  const float a = static_cast<float>(avg);
  // Example: an average of 4,000,000 and a maximum of 8,000,000 keep x1 at 8,000,000, below 2.4 x
  // the average.
  const int32_t x1 = std::min(max, roundhalf(a * 2.4f));
  // Here 0.5^1.12 is about 0.46, so m is about 4,000,000 - 0.46 x 4,000,000, roughly 2,160,000.
  int32_t m = avg - trunc32(std::pow(a / static_cast<float>(x1), 1.12f) *
                            static_cast<float>(int64_t{x1} - avg));
  if (a / 2.4f > static_cast<float>(m)) m = roundhalf(a / 2.4f);
  const int32_t n =
      std::min(trunc32(static_cast<float>(trunc32(static_cast<float>(m) * 1.25f)) * minbrfactor), avg);
  // So n is about 2,700,000, and x1/n, near 2.96, lies past the ladder, giving f = 0: with bias 0
  // the limits stay n and x1.
  const float f = brladder(static_cast<float>(x1) / static_cast<float>(n));
  const int32_t lo = n + trunc32(static_cast<float>(int64_t{avg} - n) * f);
  const int32_t hi = x1 - trunc32(f * static_cast<float>(int64_t{x1} - avg));
  const float b = static_cast<float>(bias) / 100.0f;
  min = lo + trunc32(static_cast<float>(int64_t{avg} - lo) * b);
  max = hi - trunc32(b * static_cast<float>(int64_t{hi} - avg));
}

namespace {

// The least-squares slope of the luma sums over frames i .. i + w - 1, relative to frame i.
float slope(const framearray<int32_t>& act, int i, int w) {
  // For w = 3 the offsets d are -1, 0 and 1, so the slope is (act[i+2] - act[i]) / (2 x act[i]).
  const float c = static_cast<float>(w * (w + 1) / 2) / static_cast<float>(w);
  const float base = static_cast<float>(act[i]);
  float num = 0.0f, den = 0.0f;
  for (int k = 1; k <= w; ++k) {
    const float d = static_cast<float>(k) - c;
    num += d * static_cast<float>(act[i + k - 1]) / base;
    den += d * d;
  }
  return num / den;
}

}  // namespace

void trendmark(const framearray<int32_t>& lumasums, const framearray<int8_t>& cutflags,
               int firstframe, int lastframe, int mbcount, trendtab& marks) {
  for (int i = firstframe; i <= lastframe; ++i) marks[i] = 0;
  if (mbcount <= 0) return;
  const int last = lastframe - 8;  // the last frame with a full window behind it
  for (int i = firstframe; i <= last; ++i) {
    std::array<float, 8> s{};
    for (int w = 2; w <= 7; ++w) s[static_cast<std::size_t>(w)] = std::fabs(slope(lumasums, i, w));
    float big = s[3];  // comparisons, not std::max: a slope that is not a number stays unmarked
    for (int w = 4; w <= 7; ++w)
      if (s[static_cast<std::size_t>(w)] > big) big = s[static_cast<std::size_t>(w)];
    int steady = 0;
    for (int w = 2; w <= 7; ++w) steady += s[static_cast<std::size_t>(w)] > 0.02f ? 1 : 0;
    const bool dark = lumasums[i] / mbcount < 12288;
    // Steep means the largest slope over windows 3..7 exceeds 0.05; steady means at least five of
    // the six windows 2..7 exceed 0.02.
    bool mark = dark && (big > 0.05f || steady >= 5);
    for (int k = i + 1; k <= i + 6; ++k) mark = mark && cutflags[k] == 0;
    marks[i] = mark ? 1 : 0;
  }
  // Single marks and isolated pairs disappear.
  for (int i = firstframe; i <= last; ++i) {
    // A lone mark at i + 1 with zeros at i and i + 2 is cleared, as is a pair at i + 1 and i + 2
    // with zeros at i and i + 3; runs of three or more stay.
    if (marks[i + 1] != 0 && marks[i] == 0 && marks[i + 2] == 0) marks[i + 1] = 0;
    if (marks[i + 1] != 0 && marks[i + 2] != 0 && marks[i] == 0 && marks[i + 3] == 0)
      marks[i + 1] = marks[i + 2] = 0;
  }
}

}  // namespace ostrel
