// Search SADs: every form of every level against a plain sum and the reference form, at every
// source alignment and at the edges of a fenced plane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kernels/sad.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using test::abuf;
using test::pattern;

// Sums the absolute differences between a 16x16 block read from p, one row every stride bytes, and
// cur, whose rows lie 16 bytes apart; the result runs from 0 to 16 x 16 x 255 = 65280.
int plainsad(const uint8_t* p, int stride, const cblk16& cur) {
  int s = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) s += std::abs(p[r * stride + c] - cur.px[16 * r + c]);
  return s;
}

TEST(sad, sad16_of_every_level_at_every_alignment) {
  constexpr int stride = 80, lines = 40;
  test::framesize fs(stride, lines);
  // A fixed seed makes each run draw the same planes and blocks.
  std::mt19937 g(11);
  abuf<uint8_t> plane(stride * lines);
  cblk16 cur;
  for (pattern pat : test::patterns) {
    for (int trial = 0; trial < 8; ++trial) {
      test::fill(plane.data(), plane.size(), g, pat);
      test::fill(cur.px, 256, g, pat);
      for (int x = 0; x < 32; ++x) {
        // Keeps y within 0..lines-17, so all 16 rows fit in the plane; for x = 5 and trial 3, y is
        // 38 % 24 = 14.
        const int y = (x * 7 + trial) % (lines - 16);
        const int want = plainsad(plane.data() + y * stride + x, stride, cur);
        // Level 0, the reference form, must also match the plain sum.
        EXPECT_EQ(sad_table(0).sad16(plane.data(), x, y, &cur), want);
        for (int level : test::runlevels())
          EXPECT_EQ(sad_table(level).sad16(plane.data(), x, y, &cur), want)
              << test::patname(pat) << " x " << x << " " << test::lvl(level);
      }
    }
  }
}

TEST(sad, sad16_limits) {
  constexpr int stride = 32;
  test::framesize fs(stride, 32);
  abuf<uint8_t> plane(stride * 32);
  cblk16 cur;
  for (int level : test::runlevels()) {
    for (int x = 0; x < 16; ++x) {
      std::memset(plane.data(), 0, plane.size());
      std::memset(cur.px, 255, 256);
      // A zero plane against an all-255 block gives the largest possible SAD, 256 x 255 = 65280.
      EXPECT_EQ(sad_table(level).sad16(plane.data(), x, 3, &cur), 65280) << test::lvl(level);
      // Copies the plane's block at (x, 3) into cur, so an exact match must give 0.
      for (int r = 0; r < 16; ++r) std::memcpy(cur.px + 16 * r, plane.data() + (3 + r) * stride + x, 16);
      EXPECT_EQ(sad_table(level).sad16(plane.data(), x, 3, &cur), 0) << test::lvl(level);
    }
  }
}

TEST(sad, sad16_reads_nothing_outside_a_fenced_plane) {
  constexpr int W = test::fencedplane::width, S = test::fencedplane::stride, H = 24;
  test::framesize fs(S, H);
  test::fencedplane plane(H);
  std::mt19937 g(12);
  plane.fill(g, pattern::random);
  cblk16 cur;
  test::fill(cur.px, 256, g, pattern::random);
  // The first two and last two starting rows: with H = 24, row 8 is the last start whose 16 rows
  // still fit.
  for (int y : {0, 1, H - 17, H - 16}) {
    for (int k = 0; k <= 16; ++k) {
      // x = k nears the left edge and W-16-k the right one; at k = 0 the block touches them.
      for (int x : {k, W - 16 - k}) {
        const int want = plainsad(plane.line(y) + x, S, cur);
        for (int level : test::runlevels())
          EXPECT_EQ(sad_table(level).sad16(plane.base(), x, y, &cur), want)
              << x << "," << y << " " << test::lvl(level);
      }
    }
  }
}

TEST(sad, sadbi16_averages_rounding_up) {
  std::mt19937 g(13);
  cblk16 a, b, cur;
  for (pattern pat : test::patterns) {
    for (int trial = 0; trial < 16; ++trial) {
      test::fill(a.px, 256, g, pat);
      test::fill(b.px, 256, g, pat);
      test::fill(cur.px, 256, g, pat);
      int want = 0;
      // Each reference pixel is the average of a and b, rounded up.
      for (int i = 0; i < 256; ++i) want += std::abs((a.px[i] + b.px[i] + 1) / 2 - cur.px[i]);
      for (int level : test::runlevels())
        EXPECT_EQ(sad_table(level).sadbi16(&a, &b, &cur), want) << test::lvl(level);
    }
  }
  // 0 and 1 average to 1.
  std::memset(a.px, 0, 256);
  std::memset(b.px, 1, 256);
  for (int level : test::runlevels()) {
    std::memset(cur.px, 1, 256);
    EXPECT_EQ(sad_table(level).sadbi16(&a, &b, &cur), 0) << test::lvl(level);
    std::memset(cur.px, 0, 256);
    // Every pixel differs by 1 from the average of 1, so 256 pixels give 256.
    EXPECT_EQ(sad_table(level).sadbi16(&a, &b, &cur), 256) << test::lvl(level);
  }
}

TEST(sad, named_kernels_run_the_form_of_the_level_in_force) {
  constexpr int stride = 48;
  test::framesize fs(stride, 32);
  std::mt19937 g(14);
  abuf<uint8_t> plane(stride * 32);
  test::fill(plane.data(), plane.size(), g, pattern::random);
  cblk16 cur, a, b;
  test::fill(cur.px, 256, g, pattern::random);
  test::fill(a.px, 256, g, pattern::random);
  test::fill(b.px, 256, g, pattern::random);
  // Saved so the level in force can be restored after the loop, leaving later tests unaffected.
  const int old = simdconf().level;
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    // The named kernel runs whatever form setsimdlevel put in force.
    EXPECT_EQ(sad16(plane.data(), 7, 9, &cur), plainsad(plane.data() + 9 * stride + 7, stride, cur));
    EXPECT_EQ(sadbi16(&a, &b, &cur), sad_table(0).sadbi16(&a, &b, &cur));
  }
  setsimdlevel(old);
}

}  // namespace
}  // namespace ostrel
