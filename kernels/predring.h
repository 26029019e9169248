// Prediction rings: the full half-pel ring (hpring.h) that also stores the nine 16x16 predictions
// whose SADs it measures, for the bidirectional search of B macroblocks. Only for interior blocks
// (edge class 0): the whole 18 x 18 window is read.
//
// Arguments: plane base, x - 1, y - 1, stride (bytes), current block, nine results, prediction
// buffer, work area. The results equal hpring's for the same arguments. The callers pick the
// form by simdlevel: hpringpredmmx at level 1, hpringpred at 2, hpringpredsse3 at 3 and above,
// hpringpredavx2 at 5 and 6 on a processor with AVX2 (and only there).
#pragma once

#include <cstdint>

#include "kernels/blocks.h"
#include "kernels/hpring.h"

namespace ostrel {

// The nine predictions: block 0 the centre (result 8), block k + 1 that of result k (0..7).
// Every stored sample is exactly the one whose difference entered the SAD.
struct alignas(16) hpredbuf {
  cblk16 blk[9];
};

using hpringpredfn = void (*)(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur,
                              int32_t* out, hpredbuf* pred, hpwork* work);

struct predring_funcs {
  hpringpredfn ring;
};

// The forms of a simdlevel (0 = plain C++ reference; the callers choose the named forms below).
const predring_funcs& predring_table(int level);

void hpringpredmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                   hpredbuf* pred, hpwork* work);
void hpringpred(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                hpredbuf* pred, hpwork* work);
void hpringpredsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                    hpredbuf* pred, hpwork* work);
void hpringpredavx2(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                    hpredbuf* pred, hpwork* work);

}  // namespace ostrel
