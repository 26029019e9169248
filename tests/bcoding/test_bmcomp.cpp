// B prediction against a straightforward per-sample reference of the half-sample frame
// prediction of ISO/IEC 13818-2 and the rounded average of the two directions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "encoder/bcoding/bpred.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using bkit::bbench;

// The half-sample prediction of sample (x, y) of plane p (width w) with vector (vx, vy) in half
// samples.
int halfsample(const uint8_t* p, int w, int x, int y, int vx, int vy) {
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  const auto at = [&](int i, int j) { return static_cast<int>(p[static_cast<std::size_t>(sy + j) * w + sx + i]); };
  const bool h = vx & 1, v = vy & 1;
  if (h && v) return (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) >> 2;
  if (h) return (at(0, 0) + at(1, 0) + 1) >> 1;
  if (v) return (at(0, 0) + at(0, 1) + 1) >> 1;
  return at(0, 0);
}

// True when a block of bw x bh at (x, y) with vector (vx, vy) reads only samples of a w x h plane.
bool fits(int x, int y, int bw, int bh, int vx, int vy, int w, int h) {
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  return sx >= 0 && sy >= 0 && sx + bw + (vx & 1) <= w && sy + bh + (vy & 1) <= h;
}

struct forced {
  int n;
  bool fwd, bwd, bi;
  std::array<int16_t, 4> mv;
};

void checkbmcomp(int chroma, int level) {
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.chroma = chroma;
  bbench bb(c);
  setsimdlevel(level);
  const bool c422 = chroma == 2;
  for (int p = 0; p < 3; ++p) {
    bb.setref(bkit::fwdslot, p, [p](int x, int y) { return bkit::noise(10 + p, x, y); });
    bb.setref(bkit::bwdslot, p, [p](int x, int y) { return bkit::noise(20 + p, x, y); });
    bb.setsrc(p, [p](int x, int y) { return bkit::noise(30 + p, x, y); });
  }
  // The macroblocks named in the standard's examples, then random ones.
  const forced named[] = {
      {8, true, true, true, {1, 0, 0, 0}},     // bidirectional, forward half sample across
      {9, false, true, false, {0, 0, -3, -1}}, // backward only, both half samples
      {10, true, false, false, {0, 5, 0, 0}},  // vertical 5: 4:2:2 chroma keeps it
  };
  std::mt19937 g(static_cast<unsigned>(chroma * 10 + level));
  for (int n = 1; n <= bb.ep.mbcount; ++n) {
    const int x = (n - 1) % bb.ep.mbcols * 16, y = (n - 1) / bb.ep.mbcols * 16;
    mbinfo& m = bb.mb(n);
    bool set = false;
    for (const forced& f : named)
      if (f.n == n) m.fwd = f.fwd, m.bwd = f.bwd, m.bidir = f.bi, m.mv = f.mv, set = true;
    while (!set) {
      const int dir = static_cast<int>(g() % 3);
      m.fwd = dir != 1, m.bwd = dir != 0, m.bidir = dir == 2;
      for (auto& v : m.mv) v = static_cast<int16_t>(static_cast<int>(g() % 25) - 12);
      set = true;
      for (int d = 0; d < 2; ++d) {
        const int vx = m.mv[2 * d], vy = m.mv[2 * d + 1];
        const int ux = vx / 2, uy = c422 ? vy : vy / 2;
        set = set && fits(x, y, 16, 16, vx, vy, bb.ep.width, bb.ep.height) &&
              fits(x / 2, c422 ? y : y / 2, 8, c422 ? 16 : 8, ux, uy, bb.ep.cwidth, bb.ep.cheight);
      }
    }
  }
  bmcomp(bb.env, bb.bjob());

  for (int p = 0; p < 3; ++p) {
    const int w = bb.planewidth(p), h = bb.planeheight(p);
    const int bw = p == 0 ? 16 : 8, bh = p == 0 ? 16 : (c422 ? 16 : 8);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int n = y / bh * bb.ep.mbcols + x / bw + 1;
        const mbinfo& m = bb.mb(n);
        int want[2];
        for (int d = 0; d < 2; ++d) {
          int vx = m.mv[2 * d], vy = m.mv[2 * d + 1];
          if (p > 0) vx = vx / 2, vy = c422 ? vy : vy / 2;
          want[d] = halfsample(bb.refplane(d == 0 ? bkit::fwdslot : bkit::bwdslot, p), w, x, y, vx, vy);
        }
        const int pr = m.bidir ? (want[0] + want[1] + 1) >> 1 : m.bwd ? want[1] : want[0];
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (bb.predplane(p)[i] != pr || bb.resplane(p)[i] != bb.srcplane(p)[i] - pr) {
          if (++bad < 5)
            ADD_FAILURE() << "plane " << p << " at " << x << "," << y << " mb " << n << ": "
                          << int(bb.predplane(p)[i]) << " want " << pr;
        }
      }
    EXPECT_EQ(bad, 0) << "plane " << p;
  }
}

TEST(BMComp, MatchesTheReferencePrediction420) {
  for (int level : test::runlevels()) {
    SCOPED_TRACE(test::lvl(level));
    checkbmcomp(1, level);
  }
}

TEST(BMComp, MatchesTheReferencePrediction422) {
  for (int level : test::runlevels()) {
    SCOPED_TRACE(test::lvl(level));
    checkbmcomp(2, level);
  }
}

}  // namespace
}  // namespace ostrel
