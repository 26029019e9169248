// B motion estimation: the candidate lists, the vectors found against shifted anchors, the
// f_codes and the second pass without a search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/mpegcodes.h"
#include "encoder/bcoding/bmotion.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using bkit::bbench;

ipkit::ipcase smallcase(int profile, int passno = 1) {
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.profile = profile;
  c.passno = passno;
  return c;
}

// Smoothed noise: no repeating pattern, and smooth enough for a descent to find its way.
int smooth(int seed, int x, int y) {
  int sum = 0;
  for (int j = -3; j <= 3; ++j)
    for (int i = -3; i <= 3; ++i) sum += bkit::noise(seed, x + i, y + j);
  return std::clamp(128 + (sum / 49 - 128) * 5, 0, 255);
}

void setvec(mbinfo& m, int fx, int fy, int bx, int by) {
  m.fullfwd = {static_cast<int16_t>(fx), static_cast<int16_t>(fy)};
  m.fullbwd = {static_cast<int16_t>(bx), static_cast<int16_t>(by)};
}

TEST(MvCandB, SlotsByPosition) {
  bbench bb(smallcase(2));  // 6 x 4 macroblocks
  for (int n = 1; n <= bb.ep.mbcount; ++n) setvec(bb.mb(n), 0, 0, 0, 0);
  struct tcase {
    const char* what;
    int n;
    std::array<int, 8> valid;
  };
  const tcase cases[] = {
      {"first macroblock", 1, {1, 0, 0, 0, 0, 0, 0, 1}},
      {"first row", 3, {1, 1, 0, 0, 0, 0, 0, 1}},
      {"first column", 7, {1, 0, 0, 1, 1, 0, 0, 1}},
      {"inside", 9, {1, 1, 1, 1, 1, 0, 0, 1}},
      {"last column", 12, {1, 1, 1, 1, 0, 0, 0, 1}},
  };
  for (const tcase& c : cases) {
    const int x = (c.n - 1) % 6 * 16, y = (c.n - 1) / 6 * 16;
    mvcands f, b;
    mvcandb(bb.ep, bb.mem, bkit::bslot, c.n, x, y, f, b);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(f.valid[k], c.valid[k]) << c.what << " forward slot " << k;
      EXPECT_EQ(b.valid[k], c.valid[k]) << c.what << " backward slot " << k;
    }
    EXPECT_EQ(f.x[0], x);
    EXPECT_EQ(f.y[0], y);
    if (c.valid[1]) {
      EXPECT_EQ(f.x[1], x);
      EXPECT_EQ(f.y[1], y);
    }
  }
  // First row: the mean of the own position and the left candidate, rounded half up; a
  // candidate outside the picture is invalid and leaves the mean.
  for (int n = 1; n <= bb.ep.mbcount; ++n) setvec(bb.mb(n), 2, 1, -3, -1);
  mvcands f, b;
  mvcandb(bb.ep, bb.mem, bkit::bslot, 3, 32, 0, f, b);
  EXPECT_EQ(f.x[7], 33);  // (32 + 34) / 2
  EXPECT_EQ(f.y[7], 1);   // (0 + 1) / 2 = 0.5 rounds up
  EXPECT_EQ(b.x[7], 32);  // the backward left candidate (29, -1) lies outside: own position only
  EXPECT_EQ(b.y[7], 0);
  EXPECT_EQ(b.valid[1], 0);
}

// Anchors shifted by +d and -d around the source: the forward vector is d and the backward one
// -d for every macroblock whose two positions lie inside the picture.
TEST(BMotion, ShiftedAnchorsGiveForwardAndBackwardVectors) {
  const int dx = 5, dy = 2;
  const auto s = [](int x, int y) { return smooth(3, x, y); };
  for (int level : test::runlevels()) {
    for (int profile = 1; profile <= 4; ++profile) {
      setsimdlevel(level);
      SCOPED_TRACE(test::lvl(level) + " profile " + std::to_string(profile));
      bbench bb(smallcase(profile));
      bb.setsrc(0, s);
      bb.setref(bkit::fwdslot, 0, [&](int x, int y) { return s(x - dx, y - dy); });
      bb.setref(bkit::bwdslot, 0, [&](int x, int y) { return s(x + dx, y + dy); });
      bmotion(bb.env, bb.bjob());
      int checked = 0;
      for (int n = 1; n <= bb.ep.mbcount; ++n) {
        const int x = (n - 1) % bb.ep.mbcols * 16, y = (n - 1) / bb.ep.mbcols * 16;
        if (x + dx > bb.ep.maxblockx || y + dy > bb.ep.maxblocky || x - dx < 0 || y - dy < 0) continue;
        const mbinfo& m = bb.mb(n);
        EXPECT_EQ(m.fullfwd, (std::array<int16_t, 2>{dx, dy})) << n;
        EXPECT_EQ(m.fullbwd, (std::array<int16_t, 2>{-dx, -dy})) << n;
        EXPECT_EQ(m.mv, (std::array<int16_t, 4>{2 * dx, 2 * dy, -2 * dx, -2 * dy})) << n;
        EXPECT_TRUE(m.fwd || m.bwd);
        EXPECT_EQ(m.savedfwd, m.fwd);
        EXPECT_EQ(m.savedbwd, m.bwd);
        EXPECT_EQ(m.savedbidir, m.bidir);
        ++checked;
      }
      EXPECT_GT(checked, 0);
      // The f_codes cover the largest components of every macroblock, border ones included.
      const picctx& ctx = bb.mem.ctx[bkit::bslot];
      for (int k = 0; k < 4; ++k) {
        int most = 0, saved = 0;
        for (int n = 1; n <= bb.ep.mbcount; ++n) {
          most = std::max(most, std::abs(int(bb.mb(n).mv[k])));
          saved = std::max(saved, std::abs(int(bb.mb(n).savedmv[k])));
        }
        EXPECT_EQ(ctx.fcode[k], fcode(most)) << k;
        EXPECT_EQ(ctx.savedfcode[k], fcode(saved)) << k;
        EXPECT_GE(ctx.fcode[k], k % 2 == 0 ? 2 : 1);  // 10 half-pels across need f_code 2
      }
    }
  }
}

TEST(BMotion, StillPictureHasFcodesOne) {
  setsimdlevel(test::runlevels().back());
  bbench bb(smallcase(2));
  const auto s = [](int x, int y) { return bkit::texture(4, x, y); };
  bb.setsrc(0, s);
  bb.setref(bkit::fwdslot, 0, s);
  bb.setref(bkit::bwdslot, 0, s);
  bmotion(bb.env, bb.bjob());
  const picctx& ctx = bb.mem.ctx[bkit::bslot];
  EXPECT_EQ(ctx.fcode, (std::array<int32_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(ctx.savedfcode, (std::array<int32_t, 4>{1, 1, 1, 1}));
  for (int n = 1; n <= bb.ep.mbcount; ++n) EXPECT_EQ(bb.mb(n).mv, (std::array<int16_t, 4>{0, 0, 0, 0}));
}

// Pass 2: no search; the vectors come back from the database and give the f_codes.
TEST(BMotion, SecondPassKeepsTheDatabaseVectors) {
  setsimdlevel(test::runlevels().back());
  bbench bb(smallcase(2, 2));
  for (int n = 1; n <= bb.ep.mbcount; ++n) {
    mbinfo& m = bb.mb(n);
    m.savedmv = {static_cast<int16_t>(n == 9 ? -33 : 1), 0, 0, static_cast<int16_t>(n == 10 ? 17 : 0)};
    m.fwd = true;
    m.fullfwd = {99, 99};  // a search would overwrite these
  }
  bmotion(bb.env, bb.bjob());
  EXPECT_EQ(bb.mb(9).mv[0], -33);
  EXPECT_EQ(bb.mb(9).fullfwd, (std::array<int16_t, 2>{99, 99}));
  const picctx& ctx = bb.mem.ctx[bkit::bslot];
  EXPECT_EQ(ctx.fcode, (std::array<int32_t, 4>{4, 1, 1, 3}));
  EXPECT_EQ(ctx.savedfcode, ctx.fcode);
}

}  // namespace
}  // namespace ostrel
