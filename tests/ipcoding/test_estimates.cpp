// The bit estimates of the macroblock decisions: a (run, level) pair inside the estimate's bounds
// (run 0 up to 40, run 1 up to 18, runs 2 to 31 up to 5) that has no code in its table counts as
// an escape, 24 bits.
#include <gtest/gtest.h>

#include "encoder/core/quantmats.h"
#include "encoder/bitstream/blkcount.h"

namespace ostrel {
namespace {

// A block whose only AC level (scan order, after the DC) is `level` after `run` zeros.
coefblk onepair(int run, int level, bool altscan) {
  coefblk b{};
  const auto& scan = altscan ? alternatescan : zigzagscan;
  b.c[scan[1 + run] - 1] = int16_t(level);
  return b;
}

TEST(estimates, pairs_without_a_code_count_as_escape) {
  struct pair {
    int run, level;
    bool coded;  // tables B.14 and B.15 cover the same pairs
  };
  const pair pairs[] = {{3, 5, false},  {4, 4, false}, {10, 3, false}, {16, 3, false},
                        {17, 2, false}, {31, 5, false}, {0, 40, true},  {1, 18, true},
                        {2, 5, true},   {16, 2, true},  {31, 1, true}};
  for (bool alt : {false, true}) {
    for (int vlc : {0, 1}) {
      const int start = vlc == 1 ? 8 : 6;  // 4 for the DC, end of block 2 (B.14) or 4 (B.15)
      for (const pair& p : pairs) {
        const int32_t bits = cntintraac(onepair(p.run, p.level, alt), vlc, alt);
        if (p.coded) {
          EXPECT_LT(bits, start + 24) << vlc << " " << p.run << "," << p.level;
        } else {
          EXPECT_EQ(bits, start + 24) << vlc << " " << p.run << "," << p.level;
        }
      }
    }
    // Non-intra: end of block 2, then the escape of the pair.
    coefblk b{};
    b.c[(alt ? alternatescan : zigzagscan)[10] - 1] = 3;  // run 10, level 3
    EXPECT_EQ(cntnonintra2(b, alt), 2 + 24);
  }
}

}  // namespace
}  // namespace ostrel
