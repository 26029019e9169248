// The one-pass ring over the window, shared by the half-pel rings and the prediction ring in
// their MMX (8-column halves), SSE2 and SSE3 (16-column rows) forms. Internal linkage, see
// x86_ops.h.
#pragma once

#include "kernels/blocks.h"
#include "kernels/hpring.h"
#include "kernels/predring.h"
#include "kernels/ring_common.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

// 16-byte rows (SSE2 and SSE3): the block, the work area and the prediction buffer are aligned.
struct ringv16 {
  using reg = __m128i;
  static constexpr int width = 16;
  static reg zero() { return _mm_setzero_si128(); }
  static reg cur(const uint8_t* p) { return lda(p); }
  static reg avg(reg a, reg b) { return _mm_avg_epu8(a, b); }
  static reg dec(reg a) { return _mm_subs_epu8(a, _mm_set1_epi8(1)); }
  static reg sad(reg a, reg b) { return _mm_sad_epu8(a, b); }
  static reg add(reg a, reg b) { return _mm_add_epi64(a, b); }
  static void put(uint8_t* p, reg v) { sta(p, v); }
  static int total(reg s) { return hsum64(s); }
  static void done() {}
};

// 8-byte halves (MMX with integer SSE): nothing needs alignment; the work area's slots use their
// first 8 bytes.
struct ringv8 {
  using reg = __m64;
  static constexpr int width = 8;
  static reg zero() { return _mm_setzero_si64(); }
  static reg cur(const uint8_t* p) { return ld8(p); }
  static reg avg(reg a, reg b) { return _mm_avg_pu8(a, b); }
  static reg dec(reg a) { return _mm_subs_pu8(a, _mm_set1_pi8(1)); }
  static reg sad(reg a, reg b) { return _mm_sad_pu8(a, b); }
  static reg add(reg a, reg b) { return _mm_add_pi32(a, b); }
  static void put(uint8_t* p, reg v) { st8(p, v); }
  static int total(reg s) { return _mm_cvtsi64_si32(s); }
  static void done() { _mm_empty(); }
};
struct ringload8 {
  static __m64 ld(const uint8_t* p) { return ld8(p); }
};

// One pass over the window rows for the block columns col .. col + V::width - 1, adding into the
// nine sums s (indexed like the results, the centre at 8) and, with a prediction buffer, storing
// every prediction row as it is formed (block 0 the centre, block k + 1 result k's).
template <class V, class L, ringedges E, bool Store>
inline void ringpass(const uint8_t* base, int x0, int y0, int stride, const uint8_t* cur, int col,
                     typename V::reg (&s)[9], hpredbuf* pred) {
  using reg = typename V::reg;
  constexpr bool lowered = ringlowered(E);
  constexpr int first = E.top ? 1 : 0, last = E.bottom ? 16 : 17;
  auto blockrow = [&](int blk, int r) { return pred->blk[blk].px + 16 * r + col; };
  auto addsad = [&](int k, reg p, reg c) { s[k] = V::add(s[k], V::sad(p, c)); };
  reg c1p = V::zero(), hlp = V::zero(), hrp = V::zero();
#pragma GCC unroll 18
  for (int i = first; i <= last; ++i) {
    const uint8_t* row = at(base, x0 + col, y0 + i, stride);
    const reg c1 = L::ld(row + 1);
    reg hl = V::zero(), hr = V::zero();
    if constexpr (!E.left) hl = V::avg(L::ld(row), c1);
    if constexpr (!E.right) hr = V::avg(c1, L::ld(row + 2));
    if (i > first) {
      // The vertical and diagonal rows between window rows i - 1 and i: the upper neighbours of
      // block row i - 1 and the lower neighbours of block row i - 2.
      const reg v = V::avg(c1p, c1);
      reg dl = V::zero(), dr = V::zero();
      if constexpr (!E.left) dl = V::avg(lowered ? V::dec(hlp) : hlp, hl);
      if constexpr (!E.right) dr = V::avg(lowered ? V::dec(hrp) : hrp, hr);
      if (i <= 16) {
        const reg c = V::cur(cur + 16 * (i - 1) + col);
        if constexpr (ringevaluates(0, E)) addsad(0, dl, c);
        if constexpr (ringevaluates(1, E)) addsad(1, v, c);
        if constexpr (ringevaluates(2, E)) addsad(2, dr, c);
        if constexpr (Store) {
          V::put(blockrow(1, i - 1), dl);
          V::put(blockrow(2, i - 1), v);
          V::put(blockrow(3, i - 1), dr);
        }
      }
      if (i >= 2) {
        const reg c = V::cur(cur + 16 * (i - 2) + col);
        if constexpr (ringevaluates(5, E)) addsad(5, dl, c);
        if constexpr (ringevaluates(6, E)) addsad(6, v, c);
        if constexpr (ringevaluates(7, E)) addsad(7, dr, c);
        if constexpr (Store) {
          V::put(blockrow(6, i - 2), dl);
          V::put(blockrow(7, i - 2), v);
          V::put(blockrow(8, i - 2), dr);
        }
      }
    }
    if (i >= 1 && i <= 16) {
      // The centre row and the horizontal rows of block row i - 1.
      const reg c = V::cur(cur + 16 * (i - 1) + col);
      addsad(8, c1, c);
      if constexpr (ringevaluates(3, E)) addsad(3, hl, c);
      if constexpr (ringevaluates(4, E)) addsad(4, hr, c);
      if constexpr (Store) {
        V::put(blockrow(0, i - 1), c1);
        V::put(blockrow(4, i - 1), hl);
        V::put(blockrow(5, i - 1), hr);
      }
    }
    c1p = c1;
    hlp = hl;
    hrp = hr;
  }
}

// A whole ring: the pass over every column group, the sums kept in the work area (centre first,
// then results 0..7), the results stored, unevaluated ones as hpunset.
template <class V, class L, ringedges E, bool Store>
inline void ringrun(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                    hpredbuf* pred, hpwork* work) {
  typename V::reg s[9];
  for (auto& v : s) v = V::zero();
  for (int col = 0; col < 16; col += V::width) ringpass<V, L, E, Store>(base, x0, y0, stride, cur->px, col, s, pred);
  V::put(work->sums, s[8]);
  for (int k = 0; k < 8; ++k) V::put(work->sums + 16 * (k + 1), s[k]);
  for (int k = 0; k < 9; ++k) out[k] = ringevaluates(k, E) ? V::total(s[k]) : hpunset;
  V::done();
}

}  // namespace
}  // namespace ostrel
