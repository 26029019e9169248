// Motion-compensated prediction: the half-sample frame prediction of ISO/IEC 13818-2 for 16x16,
// 8x8 and 8x16 blocks, into a picture plane (frame-to-frame forms) or into a compact block (names
// ending in b), the rounded average of two compact predictions, and the residual plane.
//
// Half-sample modes: copy P[r][c]; H (P[r][c] + P[r][c+1] + 1) >> 1; V (P[r][c] + P[r+1][c] + 1) >> 1;
// HV (P[r][c] + P[r][c+1] + P[r+1][c] + P[r+1][c+1] + 2) >> 2, exact in 16 bits.
//
// Planes are addressed as (base, x, y): the sample at base + x + y * stride. Frame-to-frame forms
// take the stride as an argument (one stride for source and target); compact forms take the luma
// width of simdcfg (16-wide) or the chroma width (8-wide). Sources need no alignment; the targets
// of the 16-wide forms (plane position or compact block) are 16-byte aligned, and so are both
// blocks of mcavg16 and the three buffers of mcresid. The caller keeps the source footprint
// (w + 1) x (h + 1) at most inside the plane's memory.
#pragma once

#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

// A block's mode from its vector's half-sample flags: hflag + 2 * vflag.
enum mcmode : int { mc_copy = 0, mc_h = 1, mc_v = 2, mc_hv = 3 };

using mcplanefn = void (*)(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
using mcblk16fn = void (*)(const uint8_t* src, int x, int y, cblk16* out);
using mcblk8fn = void (*)(const uint8_t* src, int x, int y, cblk8* out);
using mcblk8x16fn = void (*)(const uint8_t* src, int x, int y, cblk8x16* out);
using mcavg16fn = void (*)(const cblk16* p1, const cblk16* p2, int stride, uint8_t* dst, int tx, int ty);
using mcavg8fn = void (*)(const cblk8* p1, const cblk8* p2, int stride, uint8_t* dst, int tx, int ty);
using mcavg8x16fn = void (*)(const cblk8x16* p1, const cblk8x16* p2, int stride, uint8_t* dst, int tx,
                             int ty);
using mcresidfn = void (*)(const uint8_t* src, const uint8_t* pred, int16_t* out, int n);

// The forms of one level, each block family indexed by mcmode.
struct mc_funcs {
  mcplanefn plane16[4];    // mccopy16, mch16, mcv16, mchv16
  mcplanefn plane8[4];     // mccopy8, mch8, mcv8, mchv8
  mcplanefn plane8x16[4];  // mccopy8x16, mch8x16, mcv8x16, mchv8x16
  mcblk16fn blk16[4];      // mccopy16b, mch16b, mcv16b, mchv16b
  mcblk8fn blk8[4];        // mccopy8b, mch8b, mcv8b, mchv8b
  mcblk8x16fn blk8x16[4];  // mccopy8x16b, mch8x16b, mcv8x16b, mchv8x16b
  mcavg16fn avg16;         // mcavg16
  mcavg8fn avg8;           // mcavg8
  mcavg8x16fn avg8x16;     // mcavg8x16
  mcresidfn resid;         // mcresid
};

// The forms of a simdlevel (0 = plain C++ reference).
const mc_funcs& mc_table(int level);

// The kernels; each runs the form of simdconf().level.
void mccopy16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mch16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mcv16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mchv16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mccopy8(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mch8(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mcv8(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mchv8(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mccopy8x16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mch8x16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mcv8x16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mchv8x16(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty);
void mccopy16b(const uint8_t* src, int x, int y, cblk16* out);
void mch16b(const uint8_t* src, int x, int y, cblk16* out);
void mcv16b(const uint8_t* src, int x, int y, cblk16* out);
void mchv16b(const uint8_t* src, int x, int y, cblk16* out);
void mccopy8b(const uint8_t* src, int x, int y, cblk8* out);
void mch8b(const uint8_t* src, int x, int y, cblk8* out);
void mcv8b(const uint8_t* src, int x, int y, cblk8* out);
void mchv8b(const uint8_t* src, int x, int y, cblk8* out);
void mccopy8x16b(const uint8_t* src, int x, int y, cblk8x16* out);
void mch8x16b(const uint8_t* src, int x, int y, cblk8x16* out);
void mcv8x16b(const uint8_t* src, int x, int y, cblk8x16* out);
void mchv8x16b(const uint8_t* src, int x, int y, cblk8x16* out);
// dst at (tx, ty) = (p1[i] + p2[i] + 1) >> 1, i = r * w + c.
void mcavg16(const cblk16* p1, const cblk16* p2, int stride, uint8_t* dst, int tx, int ty);
void mcavg8(const cblk8* p1, const cblk8* p2, int stride, uint8_t* dst, int tx, int ty);
void mcavg8x16(const cblk8x16* p1, const cblk8x16* p2, int stride, uint8_t* dst, int tx, int ty);
// out[i] = src[i] - pred[i] for i < n; n a positive multiple of 16.
void mcresid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n);

}  // namespace ostrel
