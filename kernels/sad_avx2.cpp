// AVX2 forms of the search SADs (levels 5 and 6 on a processor with AVX2, see leveltable.h).
#include <immintrin.h>

#include "kernels/sad_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

inline __m256i ld32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Rows r and r + 1 of the plane in one register (row r in the low half), to meet the 32 bytes of
// the same two rows of the compact block.
inline __m256i rowpair(const uint8_t* p, ptrdiff_t stride) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + stride), reinterpret_cast<const __m128i*>(p));
}

// The sum of the four 64-bit packed SAD sums of a register.
inline int hsum256(__m256i s) {
  return hsum64(_mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
}

int sad16form(const uint8_t* ref, int x, int y, const cblk16* cur) {
  const ptrdiff_t stride = simdconf().lumawidth;
  const uint8_t* p = at(ref, x, y, static_cast<int>(stride));
  __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int r = 0; r < 16; r += 4) {
    s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(rowpair(p + r * stride, stride), ld32(cur->px + 16 * r)));
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(rowpair(p + (r + 2) * stride, stride), ld32(cur->px + 16 * r + 32)));
  }
  return hsum256(_mm256_add_epi64(s0, s1));
}

int sadbi16form(const cblk16* p1, const cblk16* p2, const cblk16* cur) {
  __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int i = 0; i < 256; i += 64) {
    s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_avg_epu8(ld32(p1->px + i), ld32(p2->px + i)), ld32(cur->px + i)));
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_avg_epu8(ld32(p1->px + i + 32), ld32(p2->px + i + 32)),
                                              ld32(cur->px + i + 32)));
  }
  return hsum256(_mm256_add_epi64(s0, s1));
}

}  // namespace

void sad_avx2_forms(sad_funcs& f) {
  f.sad16 = &sad16form;
  f.sadbi16 = &sadbi16form;
}

}  // namespace ostrel
