// Register forms of the 8x8 transforms, for the instruction-set units of the kernels.
//
// Include this only from a unit built for SSE2 or later (every x86-64 unit is). Everything here
// has internal linkage, so a unit built for SSSE3 and one built for SSE2 each compile their own
// copy, and neither's code can stand in for the other's at link time.
//
// The column stages are written once over an 8-lane (__m128i, all eight columns) or a 4-lane
// (__m64, four columns: the MMX form) register of 16-bit values; the row stages use the paired
// 16 x 16 -> 32-bit multiply-add against the row's 32 weights (kernels/transform_consts.h).
// MMX routines here do not empty the MMX state: their caller does, once, before it returns.
#pragma once

#include "kernels/transform_consts.h"

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

namespace ostrel {
namespace {  // NOLINT: internal linkage is the point (see above)

// Lane operations on both register widths.
inline __m128i vadd(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i vsub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i vadds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i vsubs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i vmulhi(__m128i a, int16_t c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(c)); }
inline __m128i vor1(__m128i a) { return _mm_or_si128(a, _mm_set1_epi16(1)); }
template <int n> inline __m128i vshl(__m128i a) { return _mm_slli_epi16(a, n); }
template <int n> inline __m128i vsar(__m128i a) { return _mm_srai_epi16(a, n); }

inline __m64 vadd(__m64 a, __m64 b) { return _mm_add_pi16(a, b); }
inline __m64 vsub(__m64 a, __m64 b) { return _mm_sub_pi16(a, b); }
inline __m64 vadds(__m64 a, __m64 b) { return _mm_adds_pi16(a, b); }
inline __m64 vsubs(__m64 a, __m64 b) { return _mm_subs_pi16(a, b); }
inline __m64 vmulhi(__m64 a, int16_t c) { return _mm_mulhi_pi16(a, _mm_set1_pi16(c)); }
inline __m64 vor1(__m64 a) { return _mm_or_si64(a, _mm_set1_pi16(1)); }
template <int n> inline __m64 vshl(__m64 a) { return _mm_slli_pi16(a, n); }
template <int n> inline __m64 vsar(__m64 a) { return _mm_srai_pi16(a, n); }

// Forward column stage: x[k] holds row k of the columns; the results replace them.
template <class V>
inline void fdctcols(V (&x)[8]) {
  using namespace dctconst;
  V s07 = vadd(x[0], x[7]), d07 = vsub(x[0], x[7]);
  V s16 = vadd(x[1], x[6]), d16 = vsub(x[1], x[6]);
  V s25 = vadd(x[2], x[5]), d25 = vsub(x[2], x[5]);
  V s34 = vadd(x[3], x[4]), d34 = vsub(x[3], x[4]);

  V e0 = vshl<3>(vsub(s07, s34)), e1 = vshl<3>(vsub(s16, s25));
  V a0 = vshl<3>(vadd(s07, s34)), a1 = vshl<3>(vadd(s16, s25));
  d07 = vshl<3>(d07), d34 = vshl<3>(d34);
  d16 = vshl<4>(d16), d25 = vshl<4>(d25);

  x[0] = vadd(a0, a1);
  x[4] = vsub(a0, a1);
  x[2] = vor1(vadd(vmulhi(e1, tg2), e0));
  x[6] = vor1(vsub(vmulhi(e0, tg2), e1));

  V b = vor1(vmulhi(vadd(d16, d25), c4));
  V c = vmulhi(vsub(d16, d25), c4);
  V m0 = vsub(d07, b), q0 = vadd(d07, b);
  V m3 = vsub(d34, c), q3 = vadd(d34, c);

  x[1] = vadd(q0, vmulhi(q3, tg1));
  x[7] = vsub(vmulhi(q0, tg1), q3);
  x[3] = vsub(m0, vadd(m3, vmulhi(m3, tg3)));
  x[5] = vadd(m3, vadd(m0, vmulhi(m0, tg3)));
}

// Inverse column stage: y[k] holds row k of the row-stage results; the outputs replace them.
// Every add and subtract saturates, in the grouping of the reference.
template <class V>
inline void idctcols(V (&y)[8]) {
  using namespace dctconst;
  V t = vsubs(vadds(vmulhi(y[3], tg3), y[3]), y[5]);
  V u = vadds(vadds(vmulhi(y[5], tg3), y[5]), y[3]);
  V v = vadds(vmulhi(y[7], tg1), y[1]);
  V w = vsubs(vmulhi(y[1], tg1), y[7]);

  V b0 = vadds(u, v), b3 = vsubs(w, t);
  V p = vsubs(v, u), s = vadds(t, w);
  V h1 = vmulhi(vadds(s, p), c4), h2 = vmulhi(vsubs(p, s), c4);
  V b1 = vadds(h1, h1), b2 = vadds(h2, h2);

  V e = vadds(vmulhi(y[6], tg2), y[2]);
  V f = vsubs(vmulhi(y[2], tg2), y[6]);
  V g = vsubs(y[0], y[4]);
  V h = vadds(vadds(y[4], y[4]), g);

  V gm = vsubs(g, f), hm = vsubs(h, e);
  V gp = vadds(vadds(f, f), gm), hp = vadds(vadds(e, e), hm);

  V z6 = vsubs(gp, b1), z5 = vsubs(gm, b2);
  y[0] = vsar<6>(vadds(b0, hp));
  y[1] = vsar<6>(vadds(vadds(b1, b1), z6));
  y[2] = vsar<6>(vadds(vadds(b2, b2), z5));
  y[3] = vsar<6>(vadds(b3, hm));
  y[4] = vsar<6>(vsubs(hm, b3));
  y[5] = vsar<6>(z5);
  y[6] = vsar<6>(z6);
  y[7] = vsar<6>(vsubs(hp, b0));
}

// ---- SSE2: one row per register, all eight columns at once ----

inline __m128i ldtab(const dctconst::rowtab& t, int half) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t.w + 8 * half));
}

// Forward row stage of row r: x0..x7 in, F[8r + 0..7] out.
inline __m128i fdctrowsse2(__m128i x, int r) {
  using namespace dctconst;
  __m128i rev = _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));  // x0 x1 x2 x3 x7 x6 x5 x4
  __m128i hi = _mm_unpackhi_epi64(rev, rev);
  __m128i s = _mm_add_epi16(rev, hi);  // s0..s3 in the low half
  __m128i d = _mm_sub_epi16(rev, hi);  // d0..d3 in the low half
  __m128i s01 = _mm_shuffle_epi32(s, _MM_SHUFFLE(0, 0, 0, 0));
  __m128i s23 = _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 1, 1, 1));
  __m128i d01 = _mm_shuffle_epi32(d, _MM_SHUFFLE(0, 0, 0, 0));
  __m128i d23 = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 1, 1, 1));
  __m128i even = _mm_add_epi32(_mm_madd_epi16(s01, ldtab(fwdeven[r], 0)),
                               _mm_madd_epi16(s23, ldtab(fwdeven[r], 1)));  // X0 X2 X4 X6
  __m128i odd = _mm_add_epi32(_mm_madd_epi16(d01, ldtab(fwdodd[r], 0)),
                              _mm_madd_epi16(d23, ldtab(fwdodd[r], 1)));  // X1 X3 X5 X7
  even = _mm_srai_epi32(even, 16);
  odd = _mm_srai_epi32(odd, 16);
  __m128i f = _mm_packs_epi32(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
  f = _mm_adds_epi16(f, _mm_load_si128(reinterpret_cast<const __m128i*>(fwdround[r].v)));
  return _mm_srai_epi16(f, 4);
}

// Inverse row stage of row r: X0..X7 in, y0..y7 out.
inline __m128i idctrowsse2(__m128i x, int r) {
  using namespace dctconst;
  x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));  // X0 X2 | X1 X3 | X4 X6 | X5 X7
  __m128i x02 = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 0, 0, 0));
  __m128i x13 = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1));
  __m128i x46 = _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2));
  __m128i x57 = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
  __m128i a = _mm_add_epi32(_mm_madd_epi16(x02, ldtab(inveven[r], 0)),
                            _mm_madd_epi16(x46, ldtab(inveven[r], 1)));
  a = _mm_add_epi32(a, _mm_set1_epi32(invround[r]));
  __m128i b = _mm_add_epi32(_mm_madd_epi16(x13, ldtab(invodd[r], 0)),
                            _mm_madd_epi16(x57, ldtab(invodd[r], 1)));
  __m128i lo = _mm_srai_epi32(_mm_add_epi32(a, b), 11);  // y0 y1 y2 y3
  __m128i hi = _mm_srai_epi32(_mm_sub_epi32(a, b), 11);  // y7 y6 y5 y4
  hi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_packs_epi32(lo, hi);
}

// Whole-block forms on eight row registers, in place; always inlined, so that a block coder keeps
// its rows in registers from the load to the store.
[[gnu::always_inline]] inline void fdct8x8sse2(__m128i (&row)[8]) {
  fdctcols(row);
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) row[r] = fdctrowsse2(row[r], r);
}

[[gnu::always_inline]] inline void idct8x8sse2(__m128i (&row)[8]) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) row[r] = idctrowsse2(row[r], r);
  idctcols(row);
}

// ---- MMX with integer SSE: four columns, or half a row, per register ----

inline __m64 ldtab4(const dctconst::rowtab& t, int quarter) {
  return *reinterpret_cast<const __m64*>(t.w + 4 * quarter);
}

inline __m64 ld4(const int16_t* p) { return *reinterpret_cast<const __m64*>(p); }
inline void st4(int16_t* p, __m64 v) { *reinterpret_cast<__m64*>(p) = v; }

// Column stage over the block in memory, columns 0..3 then 4..7; `out` may equal `in`.
template <void (*stage)(__m64 (&)[8])>
inline void colsmmx(const int16_t* in, int16_t* out) {
  for (int half = 0; half < 2; ++half) {
    __m64 x[8];
    for (int k = 0; k < 8; ++k) x[k] = ld4(in + 8 * k + 4 * half);
    stage(x);
    for (int k = 0; k < 8; ++k) st4(out + 8 * k + 4 * half, x[k]);
  }
}

// Forward row stage of row r, in place at p.
inline void fdctrowmmx(int16_t* p, int r) {
  using namespace dctconst;
  __m64 lo = ld4(p), hi = _mm_shuffle_pi16(ld4(p + 4), _MM_SHUFFLE(0, 1, 2, 3));  // x7 x6 x5 x4
  __m64 s = _mm_add_pi16(lo, hi), d = _mm_sub_pi16(lo, hi);
  __m64 s01 = _mm_shuffle_pi16(s, _MM_SHUFFLE(1, 0, 1, 0)), s23 = _mm_shuffle_pi16(s, _MM_SHUFFLE(3, 2, 3, 2));
  __m64 d01 = _mm_shuffle_pi16(d, _MM_SHUFFLE(1, 0, 1, 0)), d23 = _mm_shuffle_pi16(d, _MM_SHUFFLE(3, 2, 3, 2));
  const rowtab& we = fwdeven[r];
  const rowtab& wo = fwdodd[r];
  __m64 x02 = _mm_add_pi32(_mm_madd_pi16(s01, ldtab4(we, 0)), _mm_madd_pi16(s23, ldtab4(we, 2)));
  __m64 x46 = _mm_add_pi32(_mm_madd_pi16(s01, ldtab4(we, 1)), _mm_madd_pi16(s23, ldtab4(we, 3)));
  __m64 x13 = _mm_add_pi32(_mm_madd_pi16(d01, ldtab4(wo, 0)), _mm_madd_pi16(d23, ldtab4(wo, 2)));
  __m64 x57 = _mm_add_pi32(_mm_madd_pi16(d01, ldtab4(wo, 1)), _mm_madd_pi16(d23, ldtab4(wo, 3)));
  x02 = _mm_srai_pi32(x02, 16), x46 = _mm_srai_pi32(x46, 16);
  x13 = _mm_srai_pi32(x13, 16), x57 = _mm_srai_pi32(x57, 16);
  __m64 f0 = _mm_packs_pi32(_mm_unpacklo_pi32(x02, x13), _mm_unpackhi_pi32(x02, x13));  // F0..F3
  __m64 f4 = _mm_packs_pi32(_mm_unpacklo_pi32(x46, x57), _mm_unpackhi_pi32(x46, x57));  // F4..F7
  st4(p, _mm_srai_pi16(_mm_adds_pi16(f0, ld4(fwdround[r].v)), 4));
  st4(p + 4, _mm_srai_pi16(_mm_adds_pi16(f4, ld4(fwdround[r].v + 4)), 4));
}

// Inverse row stage of row r, in place at p.
inline void idctrowmmx(int16_t* p, int r) {
  using namespace dctconst;
  __m64 lo = _mm_shuffle_pi16(ld4(p), _MM_SHUFFLE(3, 1, 2, 0));      // X0 X2 X1 X3
  __m64 hi = _mm_shuffle_pi16(ld4(p + 4), _MM_SHUFFLE(3, 1, 2, 0));  // X4 X6 X5 X7
  __m64 x02 = _mm_unpacklo_pi32(lo, lo), x13 = _mm_unpackhi_pi32(lo, lo);
  __m64 x46 = _mm_unpacklo_pi32(hi, hi), x57 = _mm_unpackhi_pi32(hi, hi);
  const rowtab& we = inveven[r];
  const rowtab& wo = invodd[r];
  __m64 rnd = _mm_set1_pi32(invround[r]);
  // j = 0, 1 from the first quarter of each table half, j = 2, 3 from the second.
  __m64 a01 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x02, ldtab4(we, 0)), _mm_madd_pi16(x46, ldtab4(we, 2))), rnd);
  __m64 a23 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x02, ldtab4(we, 1)), _mm_madd_pi16(x46, ldtab4(we, 3))), rnd);
  __m64 b01 = _mm_add_pi32(_mm_madd_pi16(x13, ldtab4(wo, 0)), _mm_madd_pi16(x57, ldtab4(wo, 2)));
  __m64 b23 = _mm_add_pi32(_mm_madd_pi16(x13, ldtab4(wo, 1)), _mm_madd_pi16(x57, ldtab4(wo, 3)));
  __m64 y01 = _mm_srai_pi32(_mm_add_pi32(a01, b01), 11), y23 = _mm_srai_pi32(_mm_add_pi32(a23, b23), 11);
  __m64 y76 = _mm_srai_pi32(_mm_sub_pi32(a01, b01), 11), y54 = _mm_srai_pi32(_mm_sub_pi32(a23, b23), 11);
  st4(p, _mm_packs_pi32(y01, y23));
  st4(p + 4, _mm_shuffle_pi16(_mm_packs_pi32(y76, y54), _MM_SHUFFLE(0, 1, 2, 3)));
}

// Whole-block forms through memory: `out` holds the intermediate rows; `out` may equal `in`.
inline void fdct8x8mmx(const int16_t* in, int16_t* out) {
  colsmmx<fdctcols<__m64>>(in, out);
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) fdctrowmmx(out + 8 * r, r);
}

inline void idct8x8mmx(const int16_t* in, int16_t* out) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    st4(out + 8 * r, ld4(in + 8 * r));
    st4(out + 8 * r + 4, ld4(in + 8 * r + 4));
    idctrowmmx(out + 8 * r, r);
  }
  colsmmx<idctcols<__m64>>(out, out);
}

}  // namespace
}  // namespace ostrel
