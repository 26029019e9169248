/*
 * Derives the second pass's planning inputs from first-pass statistics: per-GOP and overall bit
 * rates, GOP mean luminance, per-picture size caps against the decoder buffer, and three
 * adjustments to a GOP plan's targets and fixed flags. Each GOP-wise helper walks GOPs 1..gops and
 * advances the first frame by each GOP's picture count, so GOP g's frames follow GOP g-1's.
 * `gopdark` and `gopdarkboost` both read luminance through `gopmeanluma`.
 */
#include "encoder/ratecontrol/planhelp.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

#include "encoder/bitstream/bits.h"

namespace ostrel {

namespace {

std::size_t at(int g) { return static_cast<std::size_t>(g); }

int pics(const p1view& v, int g) { return v.stats.pictures[at(g)]; }

// The activity factors of the size caps by type, activity index 1..32 (entry 0 unused).
using factorrow = std::array<float, 33>;

// Fills entries 1 onward with the listed factors in order, then fills up to entry 32 with `rest`;
// entry 0 stays 0.
constexpr factorrow factors(std::initializer_list<float> listed, float rest) {
  factorrow r{};
  std::size_t a = 1;
  for (float f : listed) r[a++] = f;
  for (; a <= 32; ++a) r[a] = rest;
  return r;
}

constexpr factorrow ifactor = factors({}, 1.1f);
constexpr factorrow pfactor = factors({1.8f, 1.5f, 1.25f, 1.2f}, 1.15f);
constexpr factorrow bfactor = factors({0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f, 1.08f}, 1.1f);

inline constexpr int32_t nocap = 9999999;

}  // namespace

// Each GOP's rate is fps / pictures x bits: 25 fps, 12 pictures and 480000 bits give 1000000
// bit/s, and a GOP of no pictures gets 0. The return is the mean over all pictures of the clip,
// not the mean of the GOP rates.
int32_t gopavgrate(const p1view& v, const std::vector<int32_t>& bits, std::vector<int32_t>& rates) {
  const long double fps = v.fps;
  int64_t sumbits = 0, sumpics = 0;
  for (int g = 1; g <= v.gops; ++g) {
    const int p = pics(v, g);
    rates[at(g)] = p > 0 ? nint32(fps / p * bits[at(g)]) : 0;
    sumbits += bits[at(g)];
    sumpics += p;
  }
  return sumpics > 0 ? nint32(static_cast<long double>(sumbits) * fps / sumpics) : 0;
}

int32_t gopmeanluma(const p1view& v, int g, int first) {
  const int p = pics(v, g);
  int64_t sum = 0;
  for (int f = first; f < first + p && f <= v.lastframe; ++f) sum += v.src.lumasums[f];
  // Gives a mean per luma sample: a macroblock has 256 luma samples, so the sum is divided by 256
  // x macroblocks x pictures, then rounded.
  return roundhalf(static_cast<float>(sum) / static_cast<float>(int64_t{256} * v.mbcount * p));
}

void piccaps(const p1view& v, int32_t vbvbytes, sizecaps& caps) {
  std::fill(caps.begin(), caps.end(), nocap);
  const float vb = static_cast<float>(vbvbytes);
  const int32_t whole = trunc32(vb);
  int64_t npics = 0;
  for (int g = 1; g <= v.gops; ++g) npics += std::max(pics(v, g), 0);
  // Only as many pictures as both the cap array and the picture list hold are walked.
  npics = std::min<int64_t>(npics, static_cast<int64_t>(std::min(caps.size(), v.stats.piclist.size())));

  struct anchor {
    int32_t est = 0;     // size estimate
    int32_t win = 0;     // window estimate (the previous anchor's may count 1.6 times)
    int type = 0;        // 0 = none yet
    int64_t pic = -1;    // picture number
  };
  anchor recent, prev;
  int gop = 0;
  std::size_t a = 1;
  auto lower = [&](int64_t pic, int32_t est, float scale) {
    // A window of zero estimated bytes has no scale: each of its pictures may take the buffer.
    const int32_t c = scale == scale ? trunc32(static_cast<float>(est) * scale) : whole;
    int32_t& cap = caps[static_cast<std::size_t>(pic)];
    cap = std::min(cap, std::min(c, whole));
  };
  for (int64_t k = 0; k < npics; ++k) {
    const auto word = static_cast<uint32_t>(v.stats.piclist[static_cast<std::size_t>(k)]);
    const int type = static_cast<int>(word >> 30);
    const float s = static_cast<float>(word & 0x3FFFFFFFu);
    int32_t b = 0;
    if (type == 1 || type == 2) {
      int32_t e;
      if (type == 1) {
        ++gop;
        a = static_cast<std::size_t>(std::clamp(at(gop) < v.src.gopactindex.size() ? v.src.gopactindex[at(gop)] : 1, 1, 32));
        e = trunc32(s * ifactor[a]);
      } else {
        e = trunc32(s * pfactor[a]);
        if (recent.type != 0 && static_cast<float>(e) > 2.5f * static_cast<float>(recent.est)) {
          e = trunc32(s * ifactor[a]);
          if (recent.type == 2) recent.win = trunc32(static_cast<float>(recent.est) * 1.6f);
        }
      }
      prev = recent;
      recent = anchor{e, e, type, k};
    } else {
      b = trunc32(s * bfactor[a]);
    }
    // The window holds the previous anchor, the recent anchor and the current B picture (0 at an
    // anchor). Each member's cap becomes est x buffer / sum: with a buffer of 200000 and sizes
    // 100000 + 60000 + 40000, the sum 400000 halves them to 50000, 30000 and 20000. Caps only fall
    // and never exceed the whole buffer.
    const int64_t sum = int64_t{prev.type != 0 ? prev.win : 0} + recent.est + b;
    const float scale = sum > 0 ? vb / static_cast<float>(sum) : std::numeric_limits<float>::quiet_NaN();
    if (prev.type != 0) lower(prev.pic, prev.win, scale);
    if (recent.type != 0) lower(recent.pic, recent.est, scale);
    if (type == 3) lower(k, b, scale);
  }
}

void gopdark(const p1view& v, gopplan& plan) {
  int32_t darkest = INT32_MAX;
  int first = v.firstframe;
  for (int g = 1; g <= v.gops; ++g) {
    plan.gopluma[at(g)] = gopmeanluma(v, g, first);
    darkest = std::min(darkest, plan.gopluma[at(g)]);
    first += pics(v, g);
  }
  // Only a clip whose darkest GOP is at 16 or below gets fixed GOPs, and every GOP tied at that
  // luminance is marked.
  if (darkest > 16) return;
  for (int g = 1; g <= v.gops; ++g)
    if (plan.gopluma[at(g)] == darkest) plan.fixed[at(g)] = 1;
}

float darkboost(int32_t a) {
  if (a >= 56) return 1.0f;
  if (a >= 48) return 1.03f;
  if (a >= 40) return 1.05f;
  if (a >= 32) return 1.1f;
  if (a >= 24) return 1.12f;
  return 1.15f;
}

void gopdarkboost(const p1view& v, gopplan& plan) {
  int first = v.firstframe;
  for (int g = 1; g <= v.gops; ++g) {
    const float f = darkboost(gopmeanluma(v, g, first));
    // A mean of 30 gives 1.1, so a target of 1000000 becomes 1100000, truncated.
    plan.target[at(g)] = trunc32(static_cast<float>(plan.target[at(g)]) * f);
    first += pics(v, g);
  }
}

void gopmaxcap(const p1view& v, int32_t maxrate, gopplan& plan) {
  for (int g = 1; g <= v.gops; ++g) {
    // The bits a GOP may take at the maximum rate are maxrate x pictures / fps: 9800000 bit/s with
    // 12 pictures at 25 fps gives 4704000. A target above that is lowered to it and marked fixed.
    const int32_t cap = nint32(maxrate / (v.fps / pics(v, g)));
    if (plan.target[at(g)] > cap) {
      plan.target[at(g)] = cap;
      plan.fixed[at(g)] = 1;
    }
  }
}

}  // namespace ostrel
