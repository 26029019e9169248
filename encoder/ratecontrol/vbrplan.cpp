#include "encoder/ratecontrol/vbrplan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "encoder/bitstream/bits.h"

namespace ostrel {

float vbrshare(int nframes) {
  if (nframes <= 3000) return 4.0f;
  if (nframes <= 6000) return 3.0f;
  if (nframes <= 12000) return 2.0f;
  if (nframes <= 20000) return 1.5f;
  if (nframes <= 50000) return 1.2f;
  if (nframes <= 200000) return 1.0f;
  return 0.8f;
}

int vbrpick(float share, int first, int last, framearray<uint8_t>& flags) {
  const int n = last >= first ? last - first + 1 : 0;
  for (int i = 0; i < n; ++i) flags[first + i] = 0;
  int g = nint32(share / 100.0f * static_cast<float>(n)) / 3;
  if (g < 3) g = 3;
  int step = (n - 7) / (g - 1);
  while (step * (g - 1) > n - 7) --step;
  int p = 3;
  for (int k = 1; k <= g; ++k) {
    if (p + 3 > n) break;
    // The P frame of a group lies three frames after its I frame, as in an I-B-B-P pattern.
    flags[first + p - 1] = 1;
    flags[first + p] = 1;
    flags[first + p + 2] = 1;
    p += step;
  }
  return g;
}

int matinv(std::span<const double> a, std::span<double> inv, int n) {
  const int cols = 2 * n;
  std::vector<double> w(static_cast<std::size_t>(n * cols), 0.0);
  // W(i, j), 1-based, row by row.
  auto at = [&](int i, int j) -> double& { return w[static_cast<std::size_t>((i - 1) * cols + (j - 1))]; };
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) at(i, j) = a[static_cast<std::size_t>((j - 1) * n + (i - 1))];
    at(i, n + i) = 1.0;
  }
  for (int k = 1; k <= n - 1; ++k) {
    if (at(k, k) == 0.0) {
      if (at(k + 1, k) == 0.0) return -1;
      for (int j = 1; j <= cols; ++j) at(k, j) += at(k + 1, j);
    }
    for (int i = k + 1; i <= n; ++i) {
      const double t = at(i, k) / at(k, k);
      for (int j = k; j <= cols; ++j) at(i, j) -= t * at(k, j);
    }
  }
  for (int i = 1; i <= n; ++i) {
    const double d = at(i, i);
    if (d == 0.0) return -2;
    for (int j = i; j <= cols; ++j) at(i, j) /= d;
  }
  for (int p = n; p >= 2; --p) {
    for (int i = 1; i <= p - 1; ++i) {
      const double t = at(i, p);
      for (int j = p - 1; j <= cols; ++j) at(i, j) -= t * at(p, j);
    }
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) inv[static_cast<std::size_t>((j - 1) * n + (i - 1))] = at(i, n + j);
  return 0;
}

namespace {

// Scales the per-frame sizes (entries 1..n) by `factor` a round until their sum crosses the budget
// `t`; stops early when a round leaves every entry as it was.
void fitbudget(std::vector<int64_t>& plan, double t) {
  auto sum = [&] {
    int64_t s = 0;
    for (std::size_t i = 1; i < plan.size(); ++i) s += plan[i];
    return static_cast<double>(s);
  };
  double s = sum();
  if (s == t) return;
  const bool down = s > t;
  const double factor = down ? double{0.999f} : double{1.001f};
  while (down ? s > t : s < t) {
    bool changed = false;
    for (std::size_t i = 1; i < plan.size(); ++i) {
      const int64_t v = nint32(static_cast<double>(plan[i]) * factor);
      changed = changed || v != plan[i];
      plan[i] = v;
    }
    if (!changed) return;
    s = sum();
  }
}

}  // namespace

void vbrsizes(std::span<const int32_t> sizes, const framearray<uint8_t>& flags, framearray<int64_t>& plan,
              const vbrrange& rg) {
  const int n = rg.last >= rg.first ? rg.last - rg.first + 1 : 0;
  if (n == 0) return;
  const double t = n * static_cast<double>(rg.bitrate) / (8.0 * rg.fps);
  std::vector<int64_t> p(static_cast<std::size_t>(n) + 1, 0);  // positions 1..n
  auto at = [&](int i) -> int64_t& { return p[static_cast<std::size_t>(i)]; };

  // Seeds: a fifteenth of each sample's GOP size at its frame.
  std::vector<int> seeds;  // positions of the seeds
  for (int i = 1; i <= n; ++i) {
    if ((flags[rg.first + i - 1] & 1) == 0 || seeds.size() >= sizes.size()) continue;
    at(i) = sizes[seeds.size()] / 15;
    seeds.push_back(i);
  }
  if (!seeds.empty()) {
    for (int i = 1; i < seeds.front(); ++i) at(i) = at(seeds.front());
    at(n) = at(seeds.back());
    // Straight lines between the seeds; the last one holds to the end of the range.
    for (std::size_t j = 0; j < seeds.size(); ++j) {
      const int a = seeds[j];
      const int b = j + 1 < seeds.size() ? seeds[j + 1] : n;
      if (b <= a) continue;
      const double d =
          (static_cast<double>(static_cast<int32_t>(at(b))) - static_cast<double>(static_cast<int32_t>(at(a)))) /
          (b - a);
      for (int i = a; i < b; ++i) at(i + 1) = trunc32(static_cast<double>(at(i)) + d);
    }
  }
  fitbudget(p, t);

  // Windows of 15 frames above 85 % of the maximum bitrate come down to about 80 %.
  for (int w = 1; w <= n - 15; w += 15) {
    int64_t sum = 0;
    for (int i = w; i < w + 15; ++i) sum += at(i);
    const double r = static_cast<double>(sum) * 8.0 * rg.fps / 15.0;
    if (r > double{0.85f} * rg.maxbitrate)
      for (int i = w; i < w + 15; ++i) at(i) = trunc32(static_cast<double>(at(i)) * double{0.8f} * rg.maxbitrate / r);
  }
  for (int pass = 0; pass < 100; ++pass)
    for (int i = 1; i <= n - 2; ++i) at(i + 1) = nint32(static_cast<double>(at(i) + at(i + 1) + at(i + 2)) / 3.0);
  fitbudget(p, t);

  for (int i = 1; i <= n - 1; ++i) at(i + 1) += at(i);
  for (int i = 1; i <= n; ++i) plan[rg.first + i - 1] = at(i);
}

namespace {

// The feedback's band by frames still to code: the factor on the base below the plan and at or
// above it, the step, the counter limit.
struct fbband {
  float below, above, step;
  int32_t limit;
};

fbband bandof(int32_t left) {
  if (left >= 25000) return {0.98f, 1.02f, 0.3f, 200};
  if (left >= 5000) return {0.95f, 1.05f, 0.4f, 200};
  if (left >= 4000) return {0.88f, 1.12f, 0.5f, 100};
  if (left >= 3000) return {0.88f, 1.12f, 0.5f, 60};
  if (left >= 2000) return {0.84f, 1.15f, 0.5f, 40};
  if (left >= 1000) return {0.80f, 1.20f, 0.5f, 20};
  return {0.76f, 1.25f, 0.5f, 20};
}

}  // namespace

void vbrfeedback(vbrcounts& c, const vbrstep& s, float& bigq, float& q) {
  const int64_t d = s.bitswritten - 8 * s.planbytes;
  const fbband b = bandof(s.framesleft);
  const float k = s.framesleft >= 3000 ? 0.96f : 0.95f;
  const bool below = d < 0;
  if (s.framesleft >= 5000) {
    if (below) {
      ++c.under;
      c.over = 0;
    } else {
      ++c.over;
      c.under = 0;
    }
  }
  const float m = below ? std::max(b.below * bigq - b.step, 0.97f * q) : std::min(b.above * bigq + b.step, q / 0.97f);
  q = std::llabs(d) < s.bitrate ? bigq : m;
  if (c.under > b.limit) {
    c.under = 0;
    bigq *= k;
  }
  if (c.over > b.limit) {
    c.over = 0;
    bigq /= k;
  }
}

}  // namespace ostrel
