// Half-pel rings: every ring of every edge class at every level against the plainly written
// predictions and the reference form, at every plane alignment, and at the borders of a fenced
// plane, where each class must read nothing outside the picture.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/hpring.h"
#include "kernels/ring_common.h"
#include "tests/kernels/kerneltest.h"
#include "tests/kernels/ringtest.h"

namespace ostrel {
namespace {

using test::abuf;
using test::pattern;

const char* ringnames[9] = {"hpring",   "hpringbr", "hpringb", "hpringbl", "hpringr",
                            "hpringl",  "hpringtr", "hpringt", "hpringtl"};

// The expected results of the ring of class cls: the plain SADs, unevaluated entries unset.
// `padded` holds the picture with a margin of one sample on every side.
std::array<int32_t, 9> expected(const uint8_t* padded, int pstride, int x, int y, const cblk16& cur, int cls) {
  const ringedges e = edgesofclass[cls];
  auto sads = test::ringsads(padded + pstride + 1, pstride, x, y, cur, ringlowered(e));
  for (int k = 0; k < 9; ++k)
    if (!ringevaluates(k, e)) sads[k] = hpunset;
  return sads;
}

// Block positions of each edge class in a picture of width x height.
std::vector<std::pair<int, int>> positions(int cls, int width, int height) {
  const int xr = width - 16, yb = height - 16;
  switch (cls) {
    case 0: return {{1, 1}, {xr - 1, yb - 1}, {1, yb - 1}, {xr - 1, 1}, {width / 2 + 3, yb / 2}};
    case 1: return {{0, 0}};
    case 2: return {{1, 0}, {xr - 1, 0}, {width / 2 + 5, 0}};
    case 3: return {{xr, 0}};
    case 4: return {{0, 1}, {0, yb - 1}};
    case 5: return {{xr, 1}, {xr, yb - 1}};
    case 6: return {{0, yb}};
    case 7: return {{1, yb}, {xr - 1, yb}};
    default: return {{xr, yb}};
  }
}

TEST(hpring, edge_classes_follow_the_position_rule) {
  for (int cls = 0; cls < 9; ++cls)
    for (auto [x, y] : positions(cls, 64, 48)) {
      EXPECT_EQ(hpedgeclass(x, y, 64, 48), cls) << x << "," << y;
      EXPECT_TRUE(hpringfits(x, y, 64, 48));
    }
  // A picture one macroblock wide has no ring that stays inside it.
  EXPECT_FALSE(hpringfits(0, 0, 16, 48));
  EXPECT_FALSE(hpringfits(0, 16, 16, 48));
  EXPECT_FALSE(hpringfits(16, 0, 48, 16));
}

TEST(hpring, every_ring_of_every_level_at_every_alignment) {
  constexpr int W = 64, H = 48, P = W + 2;  // picture and padded stride
  std::mt19937 g(21);
  abuf<uint8_t> padded(P * (H + 2) + 16);
  cblk16 cur;
  hpwork work;
  for (pattern pat : test::patterns) {
    for (int off = 0; off < 16; ++off) {
      // The picture starts at padded + off + P + 1: every alignment of its first sample.
      uint8_t* pic0 = padded.data() + off;
      test::fill(padded.data(), padded.size(), g, pat);
      test::fill(cur.px, 256, g, pat);
      const uint8_t* pic = pic0 + P + 1;
      for (int cls = 0; cls < 9; ++cls) {
        for (auto [x, y] : positions(cls, W, H)) {
          const auto want = expected(pic0, P, x, y, cur, cls);
          for (int level : test::runlevels()) {
            SCOPED_TRACE(std::string(ringnames[cls]) + " at " + std::to_string(x) + "," +
                         std::to_string(y) + " offset " + std::to_string(off) + " " +
                         test::patname(pat) + " " + test::lvl(level));
            std::array<int32_t, 9> out;
            out.fill(-7);
            test::fill(work.sums, sizeof work.sums, g, pattern::random);
            hpring_table(level).ring[cls](pic, x - 1, y - 1, P, &cur, out.data(), &work);
            EXPECT_EQ(out, want);
          }
        }
      }
    }
  }
}

TEST(hpring, rings_read_nothing_outside_a_fenced_picture) {
  constexpr int W = test::fencedplane::width, S = test::fencedplane::stride, H = 20, P = W + 2;
  test::fencedplane plane(H);
  std::mt19937 g(22);
  for (pattern pat : test::patterns) {
    plane.fill(g, pat);
    // The same picture with a margin, for the expected values.
    abuf<uint8_t> padded(static_cast<size_t>(P) * (H + 2));
    test::fill(padded.data(), padded.size(), g, pattern::random);
    for (int y = 0; y < H; ++y) std::memcpy(padded.data() + (y + 1) * P + 1, plane.line(y), W);
    cblk16 cur;
    test::fill(cur.px, 256, g, pat);
    hpwork work;
    for (int cls = 0; cls < 9; ++cls) {
      for (auto [x, y] : positions(cls, W, H)) {
        ASSERT_EQ(hpedgeclass(x, y, W, H), cls);
        const auto want = expected(padded.data(), P, x, y, cur, cls);
        for (int level : test::runlevels()) {
          std::array<int32_t, 9> out;
          hpring_table(level).ring[cls](plane.base(), x - 1, y - 1, S, &cur, out.data(), &work);
          EXPECT_EQ(out, want) << ringnames[cls] << " at " << x << "," << y << " " << test::lvl(level);
        }
      }
    }
  }
}

TEST(hpring, named_forms_are_the_forms_of_their_levels) {
  const hpringfn mmx[9] = {hpringmmx, hpringbrmmx, hpringbmmx, hpringblmmx, hpringrmmx,
                           hpringlmmx, hpringtrmmx, hpringtmmx, hpringtlmmx};
  const hpringfn sse2[9] = {hpring, hpringbr, hpringb, hpringbl, hpringr,
                            hpringl, hpringtr, hpringt, hpringtl};
  const hpringfn sse3[9] = {hpringsse3, hpringbrsse3, hpringbsse3, hpringblsse3, hpringrsse3,
                            hpringlsse3, hpringtrsse3, hpringtsse3, hpringtlsse3};
  for (int cls = 0; cls < 9; ++cls) {
    for (int level : test::runlevels()) {
      if (level == 0) continue;
      const hpringfn want = level == 1 ? mmx[cls] : level == 2 ? sse2[cls] : sse3[cls];
      EXPECT_EQ(hpring_table(level).ring[cls], want) << ringnames[cls] << " " << test::lvl(level);
    }
  }
}

TEST(hpring, flat_areas_and_the_diagonal_forms) {
  constexpr int S = 32;
  abuf<uint8_t> plane(S * 32);
  cblk16 cur;
  hpwork work;
  std::array<int32_t, 9> out;
  for (int level : test::runlevels()) {
    // A flat window and a flat block of the same value: nine zeros (the lowered diagonal of a flat
    // area is the value again).
    for (int v : {0, 1, 128, 255}) {
      std::memset(plane.data(), v, plane.size());
      std::memset(cur.px, v, 256);
      hpring_table(level).ring[0](plane.data(), 3, 3, S, &cur, out.data(), &work);
      EXPECT_EQ(out, (std::array<int32_t, 9>{})) << v << " " << test::lvl(level);
    }
    // Window lines alternating 4 and 3 against a block of 3: the full ring's diagonals give 3
    // (avg(4 - 1, 3) and avg(3 - 1, 4)), the bottom-edge ring's plain ones 4.
    for (int y = 0; y < 32; ++y) std::memset(plane.data() + y * S, y % 2 == 0 ? 4 : 3, S);
    std::memset(cur.px, 3, 256);
    hpring_table(level).ring[0](plane.data(), 3, 3, S, &cur, out.data(), &work);
    EXPECT_EQ(out[0], 0) << test::lvl(level);
    EXPECT_EQ(out[7], 0) << test::lvl(level);
    hpring_table(level).ring[7](plane.data(), 3, 3, S, &cur, out.data(), &work);
    EXPECT_EQ(out[0], 256) << test::lvl(level);
    EXPECT_EQ(out[5], hpunset) << test::lvl(level);
  }
}

}  // namespace
}  // namespace ostrel
