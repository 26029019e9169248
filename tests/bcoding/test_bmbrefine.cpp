// Half-pel and bidirectional refinement of B macroblocks: the choice rules as tables, and the
// refinement on anchors built so that the right answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

#include "encoder/bcoding/bmbrefine.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using bkit::bbench;

TEST(BDirChoice, TieRules) {
  struct tcase {
    int32_t sf, sb, sbi;
    bdir want;
  };
  const tcase cases[] = {
      {10, 10, 10, bdir::bwd},          // all equal: backward
      {10, 10, 20, bdir::bwd},          // backward wins a tie with forward
      {20, 10, 10, bdir::bwd},          // backward wins a tie with bidirectional
      {10, 20, 10, bdir::fwd},          // forward wins a tie with bidirectional
      {9, 10, 10, bdir::fwd},
      {10, 9, bnobisad, bdir::bwd},
      {10, 10, 9, bdir::bi},            // bidirectional strictly below both
      {9, 10, 8, bdir::bi},
      {8, 9, 8, bdir::fwd},
      {bnobisad, bnobisad, bnobisad, bdir::bwd},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(bdirchoice(c.sf, c.sb, c.sbi), c.want) << c.sf << " " << c.sb << " " << c.sbi;
}

TEST(RingChoice, TieRules) {
  constexpr int32_t u = hpunset;
  struct tcase {
    std::array<int32_t, 9> ring;
    int index;
    int32_t sad;
  };
  const tcase cases[] = {
      {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 9, 5},   // full-pel keeps the lead over equal half-pels
      {{9, 9, 9, 4, 9, 9, 9, 9, 5}, 4, 4},   // entry 3 is index 4
      {{9, 9, 3, 9, 9, 3, 9, 9, 5}, 3, 3},   // the earlier of two equal entries
      {{9, 9, 9, 9, 9, 9, 9, 1, 5}, 8, 1},
      {{u, u, u, u, 7, u, 6, 8, 7}, 7, 6},   // a corner ring: unset entries never win
      {{u, u, u, u, u, u, u, u, 0}, 9, 0},
  };
  for (const tcase& c : cases) {
    const ringpick p = ringchoice(c.ring);
    EXPECT_EQ(p.index, c.index);
    EXPECT_EQ(p.sad, c.sad);
  }
  // Steps and blocks of the position indexes.
  const int sx[] = {-1, 0, 1, -1, 1, -1, 0, 1, 0}, sy[] = {-1, -1, -1, 0, 0, 1, 1, 1, 0};
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(ringstepx(i), sx[i - 1]);
    EXPECT_EQ(ringstepy(i), sy[i - 1]);
    EXPECT_EQ(ringblock(i), i == 9 ? 0 : i);
  }
}

TEST(BPairSearch, FindsTheBuiltPairAndKeepsTheFirstOfEqualPairs) {
  std::mt19937 g(7);
  hpredbuf f, b;
  for (auto* set : {&f, &b})
    for (auto& blk : set->blk)
      for (auto& px : blk.px) px = static_cast<uint8_t>(g() & 255u);
  cblk16 cur;
  for (int i = 0; i < 256; ++i) cur.px[i] = static_cast<uint8_t>((f.blk[3].px[i] + b.blk[0].px[i] + 1) >> 1);
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    bpair p = bpairsearch(f, b, cur);
    EXPECT_EQ(p.fwd, 3) << test::lvl(level);
    EXPECT_EQ(p.bwd, 9);
    EXPECT_EQ(p.sad, 0);
    // A later pair as good as the first one does not replace it.
    hpredbuf f2 = f;
    f2.blk[6] = f.blk[3];
    p = bpairsearch(f2, b, cur);
    EXPECT_EQ(p.fwd, 3);
    EXPECT_EQ(p.bwd, 9);
  }
}

// Refines every macroblock whose forward and backward positions lie inside the picture, with
// full-pel vectors vf and vb; returns the macroblocks refined.
std::vector<int> refineall(bbench& bb, std::array<int, 2> vf, std::array<int, 2> vb) {
  std::vector<int> done;
  const picjob job = bb.bjob();
  for (int n = 1; n <= bb.ep.mbcount; ++n) {
    const int x = (n - 1) % bb.ep.mbcols * 16, y = (n - 1) / bb.ep.mbcols * 16;
    const auto inside = [&](std::array<int, 2> v) {
      return x + v[0] >= 0 && x + v[0] <= bb.ep.maxblockx && y + v[1] >= 0 && y + v[1] <= bb.ep.maxblocky;
    };
    if (!inside(vf) || !inside(vb)) continue;
    mbinfo& m = bb.mb(n);
    m.fullfwd = {static_cast<int16_t>(vf[0]), static_cast<int16_t>(vf[1])};
    m.fullbwd = {static_cast<int16_t>(vb[0]), static_cast<int16_t>(vb[1])};
    bmbrefine(bb.env, job, x, y, n);
    done.push_back(n);
  }
  return done;
}

bool interior(const bbench& bb, int n, std::array<int, 2> v) {
  const int x = (n - 1) % bb.ep.mbcols * 16 + v[0], y = (n - 1) / bb.ep.mbcols * 16 + v[1];
  return x > 0 && y > 0 && x < bb.ep.maxblockx && y < bb.ep.maxblocky;
}

ipkit::ipcase smallcase(int profile, int passno = 1, bool writestream = true) {
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.profile = profile;
  c.passno = passno;
  c.writestream = writestream;
  return c;
}

// The source is the forward anchor's horizontal half sample at (+2, 0), or the backward anchor's
// vertical half sample at (0, -3): the refinement finds (+5, 0) forward or (0, -5) backward.
TEST(BMbRefine, HalfPelVectorsOfShiftedAnchors) {
  for (int level : test::runlevels()) {
    for (int profile = 1; profile <= 4; ++profile) {
      setsimdlevel(level);
      SCOPED_TRACE(test::lvl(level) + " profile " + std::to_string(profile));
      {
        bbench bb(smallcase(profile));
        const auto f = [](int x, int y) { return bkit::noise(1, x, y); };
        bb.setref(bkit::fwdslot, 0, f);
        bb.setref(bkit::bwdslot, 0, [](int x, int y) { return bkit::noise(2, x, y); });
        bb.setsrc(0, [&](int x, int y) {
          const int xa = std::min(x + 2, bb.ep.width - 1), xb = std::min(x + 3, bb.ep.width - 1);
          return (f(xa, y) + f(xb, y) + 1) >> 1;
        });
        const auto done = refineall(bb, {2, 0}, {0, 0});
        ASSERT_FALSE(done.empty());
        for (int n : done) {
          const mbinfo& m = bb.mb(n);
          if ((n - 1) % bb.ep.mbcols * 16 + 2 == bb.ep.maxblockx) continue;  // ring cut at the edge
          EXPECT_EQ(m.mv[0], 5) << n;
          EXPECT_EQ(m.mv[1], 0) << n;
          EXPECT_TRUE(m.fwd && !m.bwd && !m.bidir) << n;
          // Pass 1 saves the refined vectors, except profile best, which saves the full-pel ones.
          EXPECT_EQ(m.savedmv[0], profile == 4 ? 4 : 5);
        }
      }
      {
        bbench bb(smallcase(profile));
        const auto b = [](int x, int y) { return bkit::noise(3, x, y); };
        bb.setref(bkit::fwdslot, 0, [](int x, int y) { return bkit::noise(4, x, y); });
        bb.setref(bkit::bwdslot, 0, b);
        bb.setsrc(0, [&](int x, int y) {
          return (b(x, std::max(y - 3, 0)) + b(x, std::max(y - 2, 0)) + 1) >> 1;
        });
        const auto done = refineall(bb, {0, 0}, {0, -3});
        ASSERT_FALSE(done.empty());
        for (int n : done) {
          const mbinfo& m = bb.mb(n);
          EXPECT_EQ(m.mv[2], 0) << n;
          EXPECT_EQ(m.mv[3], -5) << n;
          EXPECT_TRUE(!m.fwd && m.bwd && !m.bidir) << n;
        }
      }
    }
  }
}

// A cross-fade: the source is the rounded average of two anchors that share a strong texture
// and differ by a small one. Interior macroblocks choose the bidirectional direction with the
// profiles that measure it; border macroblocks and profile fast never do.
TEST(BMbRefine, CrossFadeChoosesBidirectional) {
  const auto t = [](int x, int y) { return 64 + bkit::noise(5, x, y) / 2; };
  const auto d = [](int x, int y) { return bkit::noise(6, x, y) % 21 - 10; };
  for (int level : test::runlevels()) {
    for (int profile = 1; profile <= 4; ++profile) {
      setsimdlevel(level);
      SCOPED_TRACE(test::lvl(level) + " profile " + std::to_string(profile));
      bbench bb(smallcase(profile));
      bb.setref(bkit::fwdslot, 0, [&](int x, int y) { return t(x, y) + d(x, y); });
      bb.setref(bkit::bwdslot, 0, [&](int x, int y) { return t(x, y) - d(x, y); });
      bb.setsrc(0, [&](int x, int y) { return (2 * t(x, y) + 1) >> 1; });
      const auto done = refineall(bb, {0, 0}, {0, 0});
      ASSERT_EQ(static_cast<int>(done.size()), bb.ep.mbcount);
      for (int n : done) {
        const mbinfo& m = bb.mb(n);
        const bool wantbi = profile != 1 && interior(bb, n, {0, 0});
        EXPECT_EQ(m.bidir, wantbi) << n;
        EXPECT_EQ(m.fwd && m.bwd, wantbi) << n;
        EXPECT_TRUE(m.fwd || m.bwd) << n;
        if (wantbi) {
          EXPECT_EQ(m.mv, (std::array<int16_t, 4>{0, 0, 0, 0})) << n;
        }
      }
    }
  }
}

// Anchors 100 + N and 100 - N of a random pattern N of +7 and -6 around a flat source: each single
// direction prefers a smoothing half-pel position, whose pair only approximates the source, while
// the full-pel pair averages to it exactly. Only profile best in the final encode finds it.
TEST(BMbRefine, BestProfilePairSearchFindsTheBetterPair) {
  const auto nz = [](int x, int y) { return (bkit::noise(8, x, y) & 1) ? 7 : -6; };
  for (int level : test::runlevels()) {
    for (bool final : {true, false}) {
      setsimdlevel(level);
      SCOPED_TRACE(test::lvl(level) + (final ? " final" : " first of two"));
      bbench bb(smallcase(4, 1, final));
      bb.setref(bkit::fwdslot, 0, [&](int x, int y) { return 100 + nz(x, y); });
      bb.setref(bkit::bwdslot, 0, [&](int x, int y) { return 100 - nz(x, y); });
      bb.setsrc(0, [](int, int) { return 100; });
      const auto done = refineall(bb, {0, 0}, {0, 0});
      int moved = 0;
      for (int n : done) {
        if (!interior(bb, n, {0, 0})) continue;
        const mbinfo& m = bb.mb(n);
        const bool zero = m.mv == std::array<int16_t, 4>{0, 0, 0, 0};
        if (final) {
          EXPECT_TRUE(zero) << n;
          EXPECT_TRUE(m.bidir) << n;
        }
        moved += zero ? 0 : 1;
        EXPECT_EQ(m.savedmv, (std::array<int16_t, 4>{0, 0, 0, 0})) << n;  // best saves full-pel
      }
      if (!final) {
        EXPECT_GT(moved, 0);
      }
    }
  }
}

TEST(BMbRefine, SecondPassRestoresOrRefinesAgain) {
  setsimdlevel(test::runlevels().back());
  // Below best: the saved vectors come back and the direction read from the database stays.
  {
    bbench bb(smallcase(2, 2));
    mbinfo& m = bb.mb(7);
    m.savedmv = {3, -1, -5, 2};
    m.fwd = true, m.bwd = false, m.bidir = false;
    m.fullfwd = {40, 40};  // ignored
    bmbrefine(bb.env, bb.bjob(), 16, 16, 7);
    EXPECT_EQ(m.mv, m.savedmv);
    EXPECT_TRUE(m.fwd && !m.bwd && !m.bidir);
  }
  // Best: the saved full-pel vectors are halved (toward zero) and refined again.
  {
    bbench bb(smallcase(4, 2));
    const auto f = [](int x, int y) { return bkit::noise(1, x, y); };
    bb.setref(bkit::fwdslot, 0, f);
    bb.setref(bkit::bwdslot, 0, [](int x, int y) { return bkit::noise(2, x, y); });
    bb.setsrc(0, [&](int x, int y) { return (f(std::min(x + 2, 95), y) + f(std::min(x + 3, 95), y) + 1) >> 1; });
    mbinfo& m = bb.mb(8);  // (16, 16)
    m.savedmv = {4, 0, -2, 0};
    m.fwd = false, m.bwd = true, m.bidir = false;
    bmbrefine(bb.env, bb.bjob(), 16, 16, 8);
    EXPECT_EQ(m.fullfwd, (std::array<int16_t, 2>{2, 0}));
    EXPECT_EQ(m.fullbwd, (std::array<int16_t, 2>{-1, 0}));
    EXPECT_EQ(m.mv[0], 5);
    EXPECT_EQ(m.mv[1], 0);
    EXPECT_TRUE(m.fwd && !m.bwd);
    EXPECT_EQ(m.savedmv, (std::array<int16_t, 4>{4, 0, -2, 0}));  // pass 2 keeps them
  }
}

// Anchors in fenced planes (every sample outside faults): blocks on every border and corner, with
// every profile in the final encode, read nothing outside the planes; border blocks never get the
// bidirectional direction.
TEST(BMbRefine, BorderBlocksStayInsideFencedPlanes) {
  constexpr int W = test::fencedplane::width, H = 48, S = test::fencedplane::stride;
  test::fencedplane src(H), fwd(H), bwd(H);
  std::mt19937 g(3);
  src.fill(g, test::pattern::random);
  fwd.fill(g, test::pattern::random);
  bwd.fill(g, test::pattern::random);
  const brefplanes planes{src.base(), fwd.base(), bwd.base(), W, H, S};
  // Macroblock positions along the borders and one inside, with vectors that reach every border
  // class from inside and outside the border.
  const int xs[] = {0, 16, W / 2, W - 32, W - 16};
  const int ys[] = {0, 16, H - 16};
  const int vs[] = {-16, -1, 0, 1, 16};
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    for (int profile = 1; profile <= 4; ++profile)
      for (int x : xs)
        for (int y : ys)
          for (int vx : vs)
            for (int vy : vs) {
              if (x + vx < 0 || x + vx > W - 16 || y + vy < 0 || y + vy > H - 16) continue;
              mbinfo m;
              m.fullfwd = {static_cast<int16_t>(vx), static_cast<int16_t>(vy)};
              // The backward block mirrors the forward one where it fits, else stays in place.
              const bool mirror = x - vx >= 0 && x - vx <= W - 16 && y - vy >= 0 && y - vy <= H - 16;
              const int bx = mirror ? -vx : 0, by = mirror ? -vy : 0;
              m.fullbwd = {static_cast<int16_t>(bx), static_cast<int16_t>(by)};
              bmbrefineat(planes, profile, 1, true, x, y, m);
              const bool border =
                  hpedgeclass(x + vx, y + vy, W, H) != 0 || hpedgeclass(x + bx, y + by, W, H) != 0;
              if (border) {
                EXPECT_FALSE(m.bidir) << x << "," << y << " " << vx << "," << vy;
              }
              // The half-pel block never leaves the picture.
              for (int d = 0; d < 2; ++d) {
                EXPECT_GE(2 * x + m.mv[2 * d], 0);
                EXPECT_LE(2 * x + m.mv[2 * d], 2 * (W - 16));
                EXPECT_GE(2 * y + m.mv[2 * d + 1], 0);
                EXPECT_LE(2 * y + m.mv[2 * d + 1], 2 * (H - 16));
              }
            }
  }
}

}  // namespace
}  // namespace ostrel
