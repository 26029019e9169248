// MMX forms of the block coders (level 1) and the 8x8 helpers of every level. The coders work on
// four columns, or half a row, per register, with the integer-SSE minimum, unsigned multiply-high
// and word insert; their transforms run through the work area's scratch matrices.
#include <cstring>

#include "kernels/blkcoder_forms.h"
#include "kernels/blkcoder_simd.h"

namespace ostrel {

namespace {

// Four source pixels minus 128, as words.
inline __m64 ld4px(const uint8_t* p) {
  // The four bytes are read through memcpy, which needs no alignment. Interleaving with zero
  // widens them to words, and 128 is then subtracted, so pixel 200 becomes 72 and pixel 0 becomes
  // -128.
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_sub_pi16(_mm_unpacklo_pi8(_mm_cvtsi32_si64(v), _mm_setzero_si64()), _mm_set1_pi16(128));
}

// With mode 2 or above, row k goes to the plane at origin plus k row steps. Otherwise it goes to
// bytes 8k..8k+7 of a compact 8x8 block.
inline void put8(uint8_t* target, int k, bool toplane, ptrdiff_t origin, ptrdiff_t step, __m64 pix) {
  st8(toplane ? target + origin + k * step : target + 8 * k, pix);
}

// Mismatch control on the dequantised block d, `par` the exclusive or of its 16 half-rows: when the
// sum of the 64 values is even, bit 0 of d[63] is inverted.
inline void mismatchmmx(int16_t* d, __m64 par) {
  // Folding by 32 and then 16 bits leaves in word 0 the exclusive or of all 64 values. Its bit 0
  // is the parity of their sum, because bit 0 of a sum is the exclusive or of the addends' bit 0.
  par = _mm_xor_si64(par, _mm_srli_si64(par, 32));
  par = _mm_xor_si64(par, _mm_srli_si64(par, 16));
  const __m64 flip = _mm_andnot_si64(par, _mm_cvtsi32_si64(1));  // word 0: 1 when even
  // The shift by 48 moves the flip into word 3 of d[60..63], which is d[63].
  st4(d + 60, _mm_xor_si64(ld4(d + 60), _mm_slli_si64(flip, 48)));
}

// Half-row i of a table is words 4i to 4i+3, so i runs from 0 to 15.
inline const int16_t* wrow(const qtable* t, int i) { return reinterpret_cast<const int16_t*>(t->w) + 4 * i; }

// Two rows per register against 16 bytes of the block: four packed SADs. SSE2 is present on every
// x86-64 processor, so this one form serves every level.
int sad8form(const uint8_t* plane, int x, int y, const cblk8* blk, int field) {
  // field 1 doubles the step, so the block's rows come from every other line of the plane.
  const ptrdiff_t stride = simdconf().lumawidth;
  const uint8_t* p = plane + x + y * stride;
  const ptrdiff_t step = stride << field;
  __m128i s = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    // Rows r and r+1 fill one register, matching bytes 8r..8r+15 of the 16-byte-aligned block.
    // Each SAD instruction leaves one sum per 64-bit lane.
    const __m128i rows = _mm_unpacklo_epi64(ld8px(p + r * step), ld8px(p + (r + 1) * step));
    s = _mm_add_epi64(s, _mm_sad_epu8(rows, lda(blk->px + 8 * r)));
  }
  return hsum64(s);
}

void store8form(uint8_t* plane, int x, int y, const cblk8* blk, int field) {
  const ptrdiff_t stride = simdconf().lumawidth;
  uint8_t* p = plane + x + y * stride;
  const ptrdiff_t step = stride << field;
  for (int r = 0; r < 8; ++r) std::memcpy(p + r * step, blk->px + 8 * r, 8);
}

}  // namespace

void blkintrammx(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w, const qtable* r,
                 int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work) {
  // Only the step is doubled for a field block; origin uses the plain stride, so y counts frame
  // lines.
  const ptrdiff_t step = static_cast<ptrdiff_t>(stride) << (field & 1);
  const ptrdiff_t origin = x + static_cast<ptrdiff_t>(y) * stride;
  int16_t* a = work->scratch[0];
  int16_t* f = work->scratch[1];

  for (int k = 0; k < 8; ++k) {  // each row as two 4-byte halves
    st4(a + 8 * k, ld4px(src + origin + k * step));
    st4(a + 8 * k + 4, ld4px(src + origin + k * step + 4));
  }
  fdct8x8mmx(a, f);

  // qrcp is 32768/q, and a multiply-high by it divides by about 2q. For example, q = 4 gives 8192,
  // and t * 8192 >> 16 = t >> 3.
  const __m64 rnd = _mm_set1_pi16(static_cast<int16_t>(intraroundterm(q)));
  const __m64 qrcp = _mm_set1_pi16(static_cast<int16_t>(32768u / static_cast<unsigned>(q)));
  // Only four threshold words are loaded; since all eight are equal, one half serves every
  // half-row.
  const __m64 thr = ld4(work->dzintra);
  const int shift = 3 - dcprec;
  const int f0 = f[0];
  // Worked example with shift 2: a DC coefficient of -13 becomes -((13 + 2) >> 2) = -3.
  const int dcmag = ((f0 < 0 ? -f0 : f0) + ((1 << shift) >> 1)) >> shift;
  const int dc = f0 < 0 ? -dcmag : dcmag;

  // Levels; the magnitudes replace the coefficients for the dequantiser.
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    const __m64 c = ld4(f + 4 * i);
    const __m64 t = quantrow<true>(masksign::abs(c), ld4(wrow(w, i)), ld4(wrow(r, i)), rnd, qrcp, thr);
    __m64 lvl = masksign::sign(t, c);
    // The separately rounded DC replaces word 0 of half-row 0. sign gives 0 wherever the
    // coefficient is 0.
    if (i == 0) lvl = _mm_insert_pi16(lvl, dc, 0);
    st4(levels->c + 4 * i, lvl);
    // The unsigned magnitudes overwrite f, and the dequantiser reads them back from there.
    st4(f + 4 * i, t);
  }
  if (mode <= 0) {
    // Every return clears the MMX state, so that later x87 floating-point code works.
    _mm_empty();
    return;
  }

  const __m64 vq = _mm_set1_pi16(static_cast<int16_t>(q));
  __m64 par = _mm_setzero_si64();
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    const __m64 wq = _mm_mullo_pi16(ld4(wrow(w, i)), vq);
    const __m64 lvl = ld4(levels->c + 4 * i);
    // Worked example: level 3, W 16, q 2 gives wq 32 and 3 * 32 >> 4 = 6.
    __m64 d = masksign::sign(dequantrow<4>(ld4(f + 4 * i), wq, lvl), lvl);
    // The DC comes back as level times 2^shift; for example, -3 with shift 2 gives -12.
    if (i == 0) d = _mm_insert_pi16(d, dc * (1 << shift), 0);
    par = _mm_xor_si64(par, d);
    st4(a + 4 * i, d);
  }
  // par already includes the replaced DC, so the mismatch parity covers all 64 stored values.
  mismatchmmx(a, par);
  idct8x8mmx(a, a);

  const __m64 bias = _mm_set1_pi8(-128);
  const bool toplane = mode >= 2;
  for (int k = 0; k < 8; ++k)
    put8(target, k, toplane, origin, step, _mm_xor_si64(_mm_packs_pi16(ld4(a + 8 * k), ld4(a + 8 * k + 4)), bias));
  _mm_empty();
}

void blknonintrammx(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                    const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target, int mode,
                    int field, blkwork* work) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(stride) << (field & 1);
  const ptrdiff_t origin = x + static_cast<ptrdiff_t>(y) * stride;
  int16_t* a = work->scratch[0];
  int16_t* f = work->scratch[1];

  for (int k = 0; k < 8; ++k) {
    // resid is a 16-bit plane addressed with the same origin and step as the pixel planes.
    st4(a + 8 * k, ld4(resid + origin + k * step));
    st4(a + 8 * k + 4, ld4(resid + origin + k * step + 4));
  }
  fdct8x8mmx(a, f);

  const __m64 zero = _mm_setzero_si64();
  const __m64 qrcp = _mm_set1_pi16(static_cast<int16_t>(32768u / static_cast<unsigned>(q)));
  const __m64 thr = ld4(work->dzinter);
  __m64 any = zero;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    const __m64 c = ld4(f + 4 * i);
    // Non-intra quantisation passes zero as the rounding term, and quantrow<false> skips that add
    // anyway.
    const __m64 t = quantrow<false>(masksign::abs(c), ld4(wrow(w, i)), ld4(wrow(r, i)), zero, qrcp, thr);
    st4(levels->c + 4 * i, masksign::sign(t, c));
    // any ends non-zero exactly when some level is non-zero.
    any = _mm_or_si64(any, t);
    st4(f + 4 * i, t);
  }
  const bool coded = _mm_cvtm64_si64(any) != 0;
  const unsigned bit = 1u << cbpbit;
  *cbp = static_cast<uint8_t>((*cbp & ~bit) | (coded ? bit : 0u));
  if (mode <= 0) {
    _mm_empty();
    return;
  }

  const uint8_t* pp = pred + origin;
  const bool toplane = mode >= 2;
  if (!coded) {  // the prediction is the reconstruction
    for (int k = 0; k < 8; ++k) put8(target, k, toplane, origin, step, ld8(pp + k * step));
    _mm_empty();
    return;
  }

  const __m64 vq = _mm_set1_pi16(static_cast<int16_t>(q));
  const __m64 one = _mm_set1_pi16(1);
  __m64 par = zero;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    const __m64 wq = _mm_mullo_pi16(ld4(wrow(w, i)), vq);
    const __m64 t = ld4(f + 4 * i);
    const __m64 lvl = ld4(levels->c + 4 * i);
    // The factor is 2t + 1, so level 1, W 16, q 2 gives 3 * 32 >> 5 = 3. Where the level is 0, t
    // is 0 and the factor is 1, but sign then gives 0.
    const __m64 d = masksign::sign(dequantrow<5>(_mm_add_pi16(_mm_add_pi16(t, t), one), wq, lvl), lvl);
    par = _mm_xor_si64(par, d);
    st4(a + 4 * i, d);
  }
  mismatchmmx(a, par);
  idct8x8mmx(a, a);

  for (int k = 0; k < 8; ++k) {
    const __m64 p = ld8(pp + k * step);
    // The prediction bytes are widened to words, and the residual is added with signed saturation.
    // The unsigned pack then clamps each result to 0..255.
    const __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(p, zero), ld4(a + 8 * k));
    const __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(p, zero), ld4(a + 8 * k + 4));
    put8(target, k, toplane, origin, step, _mm_packs_pu16(lo, hi));
  }
  _mm_empty();
}

// The frame forms pass field 0 and the field forms pass field 1.
int sad8(const uint8_t* plane, int x, int y, const cblk8* blk) { return sad8form(plane, x, y, blk, 0); }
int sad8fld(const uint8_t* plane, int x, int y, const cblk8* blk) { return sad8form(plane, x, y, blk, 1); }
void store8(uint8_t* plane, int x, int y, const cblk8* blk) { store8form(plane, x, y, blk, 0); }
void store8fld(uint8_t* plane, int x, int y, const cblk8* blk) { store8form(plane, x, y, blk, 1); }

// Only these six entries of the table are set.
void blkcoder_mmx_forms(blkcoder_funcs& f) {
  f.intra = &blkintrammx;
  f.nonintra = &blknonintrammx;
  f.sad8 = &sad8;
  f.sad8fld = &sad8fld;
  f.store8 = &store8;
  f.store8fld = &store8fld;
}

}  // namespace ostrel
