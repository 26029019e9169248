// Frame operations: whole-plane and per-macroblock kernels of the source reader, the lossless
// intermediate file, the YUY2 conversions and the reconstruction's squared error.
//
// Byte planes of macroblock kernels use the luma width of simdcfg as stride, (x, y) multiples of
// 16. Whole-buffer kernels take 16-byte aligned buffers; the YUY2 source is 16-byte aligned, the
// planar outputs need no alignment.
#pragma once

#include <cstdint>

namespace ostrel {

using mbfieldstatfn = void (*)(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out);
using sadbuffn = int (*)(const uint8_t* a, const uint8_t* b, int n);
using mbsumfn = int (*)(const uint8_t* base, int x, int y);
using widenfn = void (*)(const uint8_t* in, int16_t* out, int n);
using narrowfn = void (*)(const int16_t* in, uint8_t* out, int n);
using dpcmfn = void (*)(const int16_t* in, int16_t* out, int width, int height);
using yuy2to422fn = void (*)(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n);
using yuy2to420fn = void (*)(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v);
using ssdbuffn = void (*)(const uint8_t* a, const uint8_t* b, int n, uint64_t* out);

struct frameops_funcs {
  mbfieldstatfn mbfieldstat;  // mbfieldstatmmx at level 1, mbfieldstat above
  sadbuffn sadbuf;
  mbsumfn mbsum;
  widenfn widen8to16;
  narrowfn narrow16to8;
  dpcmfn dpcmplane;
  dpcmfn undpcmplane;
  yuy2to422fn yuy2to422;
  yuy2to420fn yuy2to420;
  yuy2to420fn yuy2to420i;
  ssdbuffn ssdbuf;
};

// The forms of a simdlevel (0 = plain C++ reference).
const frameops_funcs& frameops_table(int level);

// Statistics of the macroblock at (x, y) of plane a against plane b; per field f (top: even lines,
// bottom: odd lines) S = SUM a, D = SUM |a - b|, Q = SUM a^2; out = S_top, D_top,
// Q_top - (S_top >> 4)^2, the same three for the bottom field, then S, D and Q - (S >> 4)^2 of the
// whole macroblock. The callers pick mbfieldstatmmx at simdlevel 1 and mbfieldstat above.
void mbfieldstat(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out);
void mbfieldstatmmx(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out);

// The kernels below run the form of simdconf().level.

// SUM |a[i] - b[i]| over the first 256 * (n / 256) bytes; 0 when n < 256.
int sadbuf(const uint8_t* a, const uint8_t* b, int n);
// The sum of the 256 samples of the macroblock at (x, y).
int mbsum(const uint8_t* base, int x, int y);
// out[i] = in[i] (n a positive multiple of 32).
void widen8to16(const uint8_t* in, int16_t* out, int n);
// out[i] = in[i] clamped to 0..255 (n a positive multiple of 32).
void narrow16to8(const int16_t* in, uint8_t* out, int n);
// DPCM residuals of a 16-bit plane (width a multiple of 8, height at least 2), wrapping in 16
// bits: first row out[i] = in[i] for i < 4, in[i] - in[i - 4] after; later rows in[r][i] - in[r-1][i].
void dpcmplane(const int16_t* in, int16_t* out, int width, int height);
// The exact inverse of dpcmplane.
void undpcmplane(const int16_t* in, int16_t* out, int width, int height);
// Packed Y0 U Y1 V to planar 4:2:2: n pixels (a positive multiple of 16).
void yuy2to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n);
// A progressive frame of simdcfg's luma width W x height H to planar 4:2:0: chroma row k is the
// rounded-up average of lines 2k and 2k + 1 (W a multiple of 8, H even).
void yuy2to420(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v);
// An interlaced frame to planar 4:2:0, per group of four lines L0..L3: chroma rows
// (3 L0 + L2 + 1) >> 2 (top field) and (3 L3 + L1 + 1) >> 2 (bottom field) (H a multiple of 4).
void yuy2to420i(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v);
// Eight partial sums of (a[i] - b[i])^2 (n a positive multiple of 16): sum j holds the bytes at
// positions 2j and 2j + 1 of every 16. The level-1 form keeps four sums (positions 2j and 2j + 1
// of every 8) and writes 0 to out[4..7]. The sums are 64-bit, so no plane overflows them.
void ssdbuf(const uint8_t* a, const uint8_t* b, int n, uint64_t* out);

}  // namespace ostrel
