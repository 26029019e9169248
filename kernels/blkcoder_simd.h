// Register forms of the block coders: the quantiser and dequantiser rows on both register widths
// (for the MMX forms too), and the SSE2 and SSSE3 coders written once over the sign operations of
// the instruction set.
//
// One row of eight coefficients per register; the block stays in registers from the load
// through the forward transform, the quantiser, the dequantiser, the mismatch control and the
// inverse transform to the packed pixels. The work area's scratch matrices are not needed.
//
// A unit instantiates the coders with its sign operations S, shaped as `masksign` below.
// Everything here has internal linkage and calls no shared template (see transform_simd.h), so
// the SSSE3 unit's code can never stand in for the SSE2 unit's at link time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"
#include "kernels/transform_simd.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {  // NOLINT: internal linkage is the point (see above)

// Lane operations on both register widths (eight words or, for the MMX forms, four).
inline __m128i vand(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i vandnot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m128i vor(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i vxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m128i vcmpgt(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m128i vcmpeq(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
inline __m128i vmin(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m128i vmullo(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
inline __m128i vmulhiu(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
template <int n> inline __m128i vsrl(__m128i a) { return _mm_srli_epi16(a, n); }
inline __m128i vsplat(__m128i, int16_t v) { return _mm_set1_epi16(v); }

inline __m64 vand(__m64 a, __m64 b) { return _mm_and_si64(a, b); }
inline __m64 vandnot(__m64 a, __m64 b) { return _mm_andnot_si64(a, b); }
inline __m64 vor(__m64 a, __m64 b) { return _mm_or_si64(a, b); }
inline __m64 vxor(__m64 a, __m64 b) { return _mm_xor_si64(a, b); }
inline __m64 vcmpgt(__m64 a, __m64 b) { return _mm_cmpgt_pi16(a, b); }
inline __m64 vcmpeq(__m64 a, __m64 b) { return _mm_cmpeq_pi16(a, b); }
inline __m64 vmin(__m64 a, __m64 b) { return _mm_min_pi16(a, b); }        // integer SSE
inline __m64 vmullo(__m64 a, __m64 b) { return _mm_mullo_pi16(a, b); }
inline __m64 vmulhiu(__m64 a, __m64 b) { return _mm_mulhi_pu16(a, b); }   // integer SSE
template <int n> inline __m64 vsrl(__m64 a) { return _mm_srli_pi16(a, n); }
inline __m64 vsplat(__m64, int16_t v) { return _mm_set1_pi16(v); }

// The sign operations without SSSE3 (the SSE2 and MMX forms): sign mask, exclusive or,
// subtraction.
//   abs(f)        |f| per word (-32768 stays -32768);
//   sign(t, f)    t with the sign of f, 0 where f is 0 (what the SSSE3 word sign transfer does).
struct masksign {
  template <class V>
  static V abs(V f) {
    const V s = vsar<15>(f);
    return vsub(vxor(f, s), s);
  }
  template <class V>
  static V sign(V t, V f) {
    const V s = vsar<15>(f);
    return vandnot(vcmpeq(f, vsub(f, f)), vsub(vxor(t, s), s));
  }
};

// Magnitudes of one row of levels from the coefficient magnitudes m: the dead zone (m <= thr gives
// 0), then ((32 m + W / 2) * R >> 16 [+ rnd]) * Q >> 16 in unsigned words, at most 2047.
template <bool intra, class V>
inline V quantrow(V m, V w, V r, V rnd, V qrcp, V thr) {
  m = vand(m, vcmpgt(m, thr));
  V t = vadd(vshl<5>(m), vsrl<1>(w));
  t = vmulhiu(t, r);
  if constexpr (intra) t = vadd(t, rnd);
  t = vmulhiu(t, qrcp);  // at most 32767: Q <= 32768
  return vmin(t, vsplat(t, 2047));
}

// The dequantised magnitude (a * wq) >> shift of a level `lvl`, saturated to 2047 for a positive
// and 2048 for a negative level (the -2048..2047 of ISO/IEC 13818-2), for a * wq < 2^(28 + shift):
// a high word of 0 leaves the low word's quotient (at most 4095), any other is beyond 2048.
template <int shift, class V>
inline V dequantrow(V a, V wq, V lvl) {
  const V lo = vmullo(a, wq), hi = vmulhiu(a, wq);
  const V big = vandnot(vcmpeq(hi, vsub(hi, hi)), vsplat(a, 4095));
  const V limit = vsub(vsplat(a, 2047), vsar<15>(lvl));
  return vmin(vor(vsrl<shift>(lo), big), limit);
}

// ISO/IEC 13818-2 mismatch control on registers: `par` is the exclusive or of the eight rows;
// when the sum of the 64 values is even (bit 0 of the folded parity clear), bit 0 of the last
// value of row 7 is inverted.
inline void mismatchsse(__m128i (&d)[8], __m128i par) {
  par = _mm_xor_si128(par, _mm_srli_si128(par, 8));
  par = _mm_xor_si128(par, _mm_srli_si128(par, 4));
  par = _mm_xor_si128(par, _mm_srli_si128(par, 2));
  const __m128i flip = _mm_andnot_si128(par, _mm_cvtsi32_si128(1));  // word 0: 1 when even
  d[7] = _mm_xor_si128(d[7], _mm_slli_si128(flip, 14));
}

// Rows k and k + 1 of packed pixels to a cblk8 (mode 1) or to the target plane at `origin`
// with the row step `step`.
inline void putrows(__m128i pix, int k, uint8_t* target, bool toplane, ptrdiff_t origin, ptrdiff_t step) {
  if (toplane) {
    uint8_t* p = target + origin + k * step;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pix);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + step), _mm_unpackhi_epi64(pix, pix));
  } else {
    sta(target + 8 * k, pix);
  }
}

inline __m128i ld8px(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

template <class S>
inline void intrasse(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w,
                     const qtable* r, int q, int dcprec, uint8_t* target, int mode, int field,
                     blkwork* work) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(stride) << (field & 1);
  const ptrdiff_t origin = x + static_cast<ptrdiff_t>(y) * stride;
  const __m128i zero = _mm_setzero_si128();

  __m128i row[8];
  const __m128i k128 = _mm_set1_epi16(128);
  for (int k = 0; k < 8; ++k) row[k] = _mm_sub_epi16(_mm_unpacklo_epi8(ld8px(src + origin + k * step), zero), k128);
  fdct8x8sse2(row);

  const int rnd = intraroundterm(q);
  const __m128i vrnd = _mm_set1_epi16(static_cast<int16_t>(rnd));
  sta(work->rounding, vrnd);
  const __m128i qrcp = _mm_set1_epi16(static_cast<int16_t>(32768u / static_cast<unsigned>(q)));
  const __m128i thr = lda(work->dzintra);

  // DC: rounded half away from zero to the DC precision; no dead zone, no clamp.
  const int shift = 3 - dcprec;
  const int f0 = static_cast<int16_t>(_mm_cvtsi128_si32(row[0]));
  const int dcmag = ((f0 < 0 ? -f0 : f0) + ((1 << shift) >> 1)) >> shift;
  const int dc = f0 < 0 ? -dcmag : dcmag;

#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i t = quantrow<true>(S::abs(row[k]), lda(w->w + 8 * k), lda(r->w + 8 * k), vrnd, qrcp, thr);
    __m128i lvl = S::sign(t, row[k]);
    if (k == 0) lvl = _mm_insert_epi16(lvl, dc, 0);
    sta(levels->c + 8 * k, lvl);
    row[k] = t;
  }
  if (mode <= 0) return;

  // Intra inverse quantisation: |level| * (W * q) >> 4 with the level's sign, saturated to
  // -2048..2047; the DC is level * (8 >> dc precision).
  const __m128i vq = _mm_set1_epi16(static_cast<int16_t>(q));
  __m128i par = zero;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i wq = _mm_mullo_epi16(lda(w->w + 8 * k), vq);
    const __m128i lvl = lda(levels->c + 8 * k);
    __m128i d = S::sign(dequantrow<4>(row[k], wq, lvl), lvl);
    if (k == 0) d = _mm_insert_epi16(d, dc * (1 << shift), 0);
    par = _mm_xor_si128(par, d);
    row[k] = d;
  }
  mismatchsse(row, par);
  idct8x8sse2(row);

  // Clamp to -128..127 (signed byte saturation) and add 128 (flip the top bit).
  const __m128i bias = _mm_set1_epi8(-128);
  const bool toplane = mode >= 2;
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2)
    putrows(_mm_xor_si128(_mm_packs_epi16(row[k], row[k + 1]), bias), k, target, toplane, origin, step);
}

template <class S>
inline void nonintrasse(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                        const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target,
                        int mode, int field, blkwork* work) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(stride) << (field & 1);
  const ptrdiff_t origin = x + static_cast<ptrdiff_t>(y) * stride;
  const __m128i zero = _mm_setzero_si128();

  __m128i row[8];
  for (int k = 0; k < 8; ++k) row[k] = lda(resid + origin + k * step);
  fdct8x8sse2(row);

  const __m128i qrcp = _mm_set1_epi16(static_cast<int16_t>(32768u / static_cast<unsigned>(q)));
  const __m128i thr = lda(work->dzinter);
  __m128i any = zero;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i t = quantrow<false>(S::abs(row[k]), lda(w->w + 8 * k), lda(r->w + 8 * k), zero, qrcp, thr);
    sta(levels->c + 8 * k, S::sign(t, row[k]));
    any = _mm_or_si128(any, t);
    row[k] = t;
  }
  const bool coded = _mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF;
  const unsigned bit = 1u << cbpbit;
  *cbp = static_cast<uint8_t>((*cbp & ~bit) | (coded ? bit : 0u));
  if (mode <= 0) return;

  const uint8_t* pp = pred + origin;
  const bool toplane = mode >= 2;
  if (!coded) {  // the prediction is the reconstruction
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2)
      putrows(_mm_unpacklo_epi64(ld8px(pp + k * step), ld8px(pp + (k + 1) * step)), k, target, toplane, origin, step);
    return;
  }

  // Non-intra inverse quantisation: (2 |level| + 1) * (W * q) >> 5 with the level's sign, saturated
  // to -2048..2047; 0 for level 0.
  const __m128i vq = _mm_set1_epi16(static_cast<int16_t>(q));
  const __m128i one = _mm_set1_epi16(1);
  __m128i par = zero;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i wq = _mm_mullo_epi16(lda(w->w + 8 * k), vq);
    const __m128i a = _mm_add_epi16(_mm_add_epi16(row[k], row[k]), one);
    const __m128i lvl = lda(levels->c + 8 * k);
    const __m128i d = S::sign(dequantrow<5>(a, wq, lvl), lvl);
    par = _mm_xor_si128(par, d);
    row[k] = d;
  }
  mismatchsse(row, par);
  idct8x8sse2(row);

  // prediction + o, clamped to 0..255 (the saturating word add keeps the clamp exact).
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    const __m128i p0 = _mm_unpacklo_epi8(ld8px(pp + k * step), zero);
    const __m128i p1 = _mm_unpacklo_epi8(ld8px(pp + (k + 1) * step), zero);
    putrows(_mm_packus_epi16(_mm_adds_epi16(p0, row[k]), _mm_adds_epi16(p1, row[k + 1])), k, target, toplane,
            origin, step);
  }
}

// The table entries of a unit: the coders over its sign operations.
template <class S>
inline void fillcoders(blkcoder_funcs& f) {
  f.intra = &intrasse<S>;
  f.nonintra = &nonintrasse<S>;
}

}  // namespace
}  // namespace ostrel
