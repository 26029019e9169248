// Half-pel refinement rings: the nine SADs of a 16x16 block at a full-pel position (x, y) of a
// reference luma plane and at its eight half-pel neighbours, in one pass over the 18 x 18 window
// W(i, j) = sample (x - 1 + j, y - 1 + i).
//
// With avg(a, b) = (a + b + 1) >> 1: HL(i, c) = avg(W(i, c), W(i, c+1)), HR(i, c) =
// avg(W(i, c+1), W(i, c+2)), V(i, c) = avg(W(i, c+1), W(i+1, c+1)); the diagonal between rows i and
// i + 1 is avg(max(HU - 1, 0), HD) in the full ring `hpring` and avg(HU, HD) in the partial rings
// (HU, HD the horizontal samples of the upper and lower row). Result k = SUM |P_k - C| with
//   0 DL(r, c)    1 V(r, c)    2 DR(r, c)
//   3 HL(r+1, c)  8 W(r+1, c+1)  4 HR(r+1, c)
//   5 DL(r+1, c)  6 V(r+1, c)  7 DR(r+1, c)
// A ring near the picture border (edge class, see hpedgeclass) reads no window row or column
// outside the picture and sets the entries it cannot evaluate to hpunset.
//
// Arguments: plane base, x - 1, y - 1, stride (bytes), current block, nine results, work area.
// The callers pick the form by simdlevel: names ending in mmx at level 1, no suffix at level 2,
// sse3 at level 3 and above. The plane needs no alignment; the block and the work area are
// 16-byte aligned (by their types).
#pragma once

#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

// The caller's scratch area of a ring: nine running sums of 16 bytes (centre, then results 0..7).
// Its contents after a call carry no meaning.
struct alignas(16) hpwork {
  uint8_t sums[144];
};

// An entry a partial ring does not evaluate: larger than any SAD (at most 65280).
inline constexpr int32_t hpunset = 16777215;

using hpringfn = void (*)(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur,
                          int32_t* out, hpwork* work);

// The rings of one level, indexed by edge class.
struct hpring_funcs {
  hpringfn ring[9];
};

// The forms of a simdlevel (0 = plain C++ reference; the callers choose the named forms below).
const hpring_funcs& hpring_table(int level);

// The edge class of a block at full-pel (x, y) of a picture width x height (0 <= x <= width - 16,
// 0 <= y <= height - 16), tested in this order, a later match replacing an earlier one:
// 1 x = 0 and y = 0; 2 y = 0 and x > 0; 3 y = 0 and x = width - 16; 4 x = 0 and y > 0;
// 5 x = width - 16 and y > 0; 6 x = 0 and y = height - 16; 7 y = height - 16 and x > 0;
// 8 x = width - 16 and y = height - 16; else 0. A picture 16 samples wide or high has no class
// whose ring stays inside it (the block touches both opposite borders); see hpringfits.
int hpedgeclass(int x, int y, int width, int height);

// True when the ring of hpedgeclass(x, y, width, height) reads only samples of the picture,
// which fails only for pictures 16 samples wide or high.
bool hpringfits(int x, int y, int width, int height);

// Class 0, interior: all nine entries.
void hpringmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpring(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 1, top-left corner: 4, 6, 7, 8.
void hpringbrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringbr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringbrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 2, top edge: 3 .. 8.
void hpringbmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringb(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringbsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 3, top-right corner: 3, 5, 6, 8.
void hpringblmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringbl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringblsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 4, left edge: 1, 2, 4, 6, 7, 8.
void hpringrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 5, right edge: 0, 1, 3, 5, 6, 8.
void hpringlmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringlsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 6, bottom-left corner: 1, 2, 4, 8.
void hpringtrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringtr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringtrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 7, bottom edge: 0 .. 4, 8.
void hpringtmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringt(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringtsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
// Class 8, bottom-right corner: 0, 1, 3, 8.
void hpringtlmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringtl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);
void hpringtlsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work);

}  // namespace ostrel
