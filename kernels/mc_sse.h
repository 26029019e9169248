// The 16-wide motion-compensation forms for the SSE2 and SSE3 files, over a load kind L for
// source rows that are not 16-byte aligned (aligned rows always take aligned loads). Internal
// linkage, see x86_ops.h.
#pragma once

#include <utility>

#include "kernels/mc.h"
#include "kernels/mc_wrap.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

// Source columns 1..16 of a row from the loaded columns 0..15 and one byte read of column 16.
inline __m128i nextcols(const uint8_t* p, __m128i a) {
  return _mm_or_si128(_mm_srli_si128(a, 1), _mm_slli_si128(_mm_cvtsi32_si128(p[16]), 15));
}

// The pair sums P[c] + P[c+1] of a row in 16-bit lanes, columns 0..7 and 8..15.
template <class L>
inline void pairsums16(const uint8_t* p, __m128i& lo, __m128i& hi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i a = L::ld(p);
  const __m128i b = nextcols(p, a);
  lo = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
  hi = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
}

template <class L, int Mode>
inline void predict16(const uint8_t* p, ptrdiff_t ss, uint8_t* t, ptrdiff_t ts) {
  if constexpr (Mode == mc_copy) {
    for (int r = 0; r < 16; ++r) sta(t + r * ts, L::ld(p + r * ss));
  } else if constexpr (Mode == mc_h) {
    for (int r = 0; r < 16; ++r) {
      const uint8_t* q = p + r * ss;
      const __m128i a = L::ld(q);
      sta(t + r * ts, _mm_avg_epu8(a, nextcols(q, a)));
    }
  } else if constexpr (Mode == mc_v) {
    __m128i a = L::ld(p);
    for (int r = 0; r < 16; ++r) {
      const __m128i b = L::ld(p + (r + 1) * ss);
      sta(t + r * ts, _mm_avg_epu8(a, b));
      a = b;
    }
  } else {
    const __m128i two = _mm_set1_epi16(2);
    __m128i lo0, hi0;
    pairsums16<L>(p, lo0, hi0);
    for (int r = 0; r < 16; ++r) {
      __m128i lo1, hi1;
      pairsums16<L>(p + (r + 1) * ss, lo1, hi1);
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
      const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2);
      sta(t + r * ts, _mm_packus_epi16(lo, hi));
      lo0 = lo1;
      hi0 = hi1;
    }
  }
}

// Aligned sources take aligned loads, the others loads of kind L.
template <class L, int Mode>
inline void choose16(const uint8_t* p, ptrdiff_t ss, uint8_t* t, ptrdiff_t ts) {
  if ((reinterpret_cast<uintptr_t>(p) & 15) == 0)
    predict16<loada, Mode>(p, ss, t, ts);
  else
    predict16<L, Mode>(p, ss, t, ts);
}

template <class L>
struct ssepredict {
  template <int W, int H, int Mode>
  static void predict(const uint8_t* p, ptrdiff_t ss, uint8_t* t, ptrdiff_t ts) {
    static_assert(W == 16 && H == 16);
    choose16<L, Mode>(p, ss, t, ts);
  }
};

}  // namespace
}  // namespace ostrel
