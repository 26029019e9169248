// The 8x8 forward and inverse transforms of the block coders, in 16-bit fixed point.
//
// Both are separable transforms scaled as ISO/IEC 13818-2 Annex A (the forward transform of a flat
// block of v gives F[0] = 8v; the inverse transform undoes it). The forward transform runs the
// columns first and then the rows, the inverse one the rows first and then the columns. Every form
// gives bit-identical results: the plain C++ reference, the MMX form (level 1, four columns at a
// time) and the SSE2 form (levels 2 and above; the transforms have no SSE3 or SSSE3 steps, so those
// levels use it too).
//
// Blocks are 64 signed 16-bit values in raster order, 16-byte aligned (the `blkwork` scratch
// matrices or a `coefblk`):
// - forward input: index 8 * row + column, samples in -255..255 (residuals) or -128..127 (pixels
//   minus 128); output: coefficients, index 8 * v + u, of magnitude at most 2040;
// - inverse input: coefficients, index 8 * v + u (dequantised, -2048..2047); output: samples,
//   before the coder's clamping.
// `out` may equal `in`. Outside those ranges every form still computes the same 16- and 32-bit
// wrapping and saturating arithmetic, so they agree for any input.
//
// The block coders' instruction-set units inline the register forms of kernels/transform_simd.h
// instead of calling these.
#pragma once

#include <cstdint>

namespace ostrel {

using dctfn = void (*)(const int16_t* in, int16_t* out);

// The transforms of one instruction-set level.
struct transform_funcs {
  dctfn fdct;  // forward: samples -> coefficients
  dctfn idct;  // inverse: coefficients -> samples
};

// The forms of `level`: 0 the plain C++ reference, 1 MMX, 2..6 SSE2. Levels outside 0..6 are
// clamped into that range.
const transform_funcs& transform_table(int level);

void fdct8ref(const int16_t* in, int16_t* out);
void idct8ref(const int16_t* in, int16_t* out);
void fdct8mmx(const int16_t* in, int16_t* out);   // leaves the MMX state empty
void idct8mmx(const int16_t* in, int16_t* out);   // leaves the MMX state empty
void fdct8sse2(const int16_t* in, int16_t* out);
void idct8sse2(const int16_t* in, int16_t* out);

}  // namespace ostrel
