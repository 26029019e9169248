// The fused 8x8 block coders (transform, quantisation, reconstruction) and the 8x8 helpers that
// measure and place their trial reconstructions.
//
// `blkintra` codes one block of an intra macroblock: pixels minus 128 -> forward transform ->
// quantised levels with the intra matrix, the intra rounding term of simdcfg and the intra dead
// zone, the DC with the intra DC precision -> (on request) the ISO/IEC 13818-2 intra inverse
// quantisation with mismatch control -> inverse transform -> pixels clamped to 0..255.
// `blknonintra` codes one block of a residual plane the same way with the non-intra matrix and
// dead zone and without a rounding term, records in the macroblock's coded-block-pattern byte
// whether any level is non-zero, and reconstructs onto the prediction (an uncoded block is the
// prediction itself).
//
// Quantisation of a coefficient F with weight W, reciprocal R = floor(65535 / W), quantiser_scale
// q and Q = floor(32768 / q), T the dead-zone threshold (all 16-bit unsigned steps):
//   m = |F|, 0 when m <= T;  t = ((32 m + W / 2) * R) >> 16;  intra: t += rnd;
//   t = (t * Q) >> 16;  level = min(t, 2047) with the sign of F (0 when F = 0).
// This is ((32 |F| + W / 2) / W [+ rnd]) / (2q) with the divisions replaced by multiplications by
// reciprocals, so a level may be one below the exact quotient, never above it.
// Inverse quantisation (ISO/IEC 13818-2): intra D = |level| * W * q / 16, the DC level * (8 >> dc
// precision); non-intra D = (2 |level| + 1) * W * q / 32, 0 for level 0; each with the level's sign
// and saturated to -2048..2047; then the mismatch control (an even sum of the 64 values inverts
// bit 0 of D[63]).
//
// Calling convention: one value per argument (no references); x, y and the strides are 32-bit
// signed values, addresses are native pointers (64-bit on x86-64). Nothing is checked: q >= 1,
// dc precision 0..3, cbp bit 0..7, the 16-byte alignment of the levels, W, R, the work area and a
// cblk8 target, and the block's area inside the planes (8 x 8, or 8 x 15 with the field flag)
// are the caller's duty. A residual plane's rows must start on 16-byte boundaries (base, x and
// the stride multiples of 8 samples). Field flags are tested on their lowest bit.
//
// Modes: 0 levels only (the target is not touched), 1 also reconstruct into a cblk8 (target =
// its px), 2 also reconstruct into the target plane at (x, y) with the source's stride. A mode
// below 0 acts as 0, above 2 as 2. With field 1 row r of every plane is line y + 2r, else y + r.
//
// Forms: level 0 the plain C++ reference; level 1 MMX with integer SSE (`blkintrammx`,
// `blknonintrammx`), levels 2 and 3 SSE2, levels 4 to 6 SSSE3 (word absolute value and sign
// transfer); the coders have no SSE3 step. Every form gives bit-identical levels, cbp bits and
// reconstructions. The helpers `sad8`, `sad8fld`, `store8`, `store8fld` have one form for every
// level and address luma planes with simdcfg's luma width. On x86-64 the compiler carries the
// MMX forms' 64-bit operations in SSE registers (every x86-64 processor has SSE2); they keep their
// four-column shape and their results, and still empty the MMX state before they return.
#pragma once

#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

// Arguments: source plane, x, y, stride (bytes), levels, intra W, intra R, quantiser_scale
// (1..112), intra_dc_precision (0..3), target, mode, field, work area.
using blkintrafn = void (*)(const uint8_t* src, int x, int y, int stride, coefblk* levels,
                            const qtable* w, const qtable* r, int q, int dcprec, uint8_t* target,
                            int mode, int field, blkwork* work);

// Arguments: residual plane (16-bit samples), prediction plane (bytes), x, y, stride (samples of
// the residual plane = bytes of the prediction and target planes), levels, non-intra W and R,
// quantiser_scale, cbp bit number, cbp byte, target, mode, field, work area.
using blknonintrafn = void (*)(const int16_t* resid, const uint8_t* pred, int x, int y, int stride,
                               coefblk* levels, const qtable* w, const qtable* r, int q, int cbpbit,
                               uint8_t* cbp, uint8_t* target, int mode, int field, blkwork* work);

using sad8fn = int (*)(const uint8_t* plane, int x, int y, const cblk8* blk);
using store8fn = void (*)(uint8_t* plane, int x, int y, const cblk8* blk);

struct blkcoder_funcs {
  blkintrafn intra;
  blknonintrafn nonintra;
  sad8fn sad8;
  sad8fn sad8fld;
  store8fn store8;
  store8fn store8fld;
};

// The forms of a simdlevel (0 = plain C++ reference; levels outside 0..6 are clamped; a level
// this processor cannot run gets the reference forms). A macroblock coder may take its record
// once per picture and call through it.
const blkcoder_funcs& blkcoder_table(int level);

// The intra block coder of levels 2 and above: the SSSE3 form when simdcfg's level is 4 or more,
// else the SSE2 form. The caller picks `blkintrammx` at level 1.
void blkintra(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w,
              const qtable* r, int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work);
// The level-1 form (MMX with integer SSE). It keeps the rounding term in a register and leaves
// the work area's rounding vector alone.
void blkintrammx(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w,
                 const qtable* r, int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work);

// The non-intra block coder of levels 2 and above (SSSE3 form from level 4), and its level-1 form.
void blknonintra(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                 const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target,
                 int mode, int field, blkwork* work);
void blknonintrammx(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                    const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target,
                    int mode, int field, blkwork* work);

// SUM |plane(x + c, y + r) - blk[8r + c]| over the 8x8 block, 0..16320; the fld form takes row r
// from line y + 2r. Luma planes (stride: simdcfg's luma width), no alignment needed.
int sad8(const uint8_t* plane, int x, int y, const cblk8* blk);
int sad8fld(const uint8_t* plane, int x, int y, const cblk8* blk);

// Copies row r of the block to columns x..x+7 of line y + r (fld: y + 2r) of a luma plane.
void store8(uint8_t* plane, int x, int y, const cblk8* blk);
void store8fld(uint8_t* plane, int x, int y, const cblk8* blk);

// The plain C++ reference forms (level 0), for tests and benchmarks.
void blkintraref(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w,
                 const qtable* r, int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work);
void blknonintraref(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                    const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target,
                    int mode, int field, blkwork* work);

}  // namespace ostrel
