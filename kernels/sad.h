// Search SADs: the sums of absolute differences of the motion searches over a 16x16 block.
#pragma once

#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

using sad16fn = int (*)(const uint8_t* ref, int x, int y, const cblk16* cur);
using sadbi16fn = int (*)(const cblk16* p1, const cblk16* p2, const cblk16* cur);

struct sad_funcs {
  sad16fn sad16;
  sadbi16fn sadbi16;
};

// The forms of a simdlevel (0 = plain C++ reference).
const sad_funcs& sad_table(int level);

// SUM |P[r][c] - cur[16r + c]| over the block P at (x, y) of a luma plane (stride: the luma width
// of simdcfg, no alignment needed); 0..65280. Runs the form of simdconf().level.
int sad16(const uint8_t* ref, int x, int y, const cblk16* cur);

// SUM |((p1[i] + p2[i] + 1) >> 1) - cur[i]|: a bidirectional candidate against the current block.
int sadbi16(const cblk16* p1, const cblk16* p2, const cblk16* cur);

}  // namespace ostrel
