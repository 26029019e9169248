// AVX2 form of the prediction ring (levels 5 and 6 on a processor with AVX2, see leveltable.h):
// two rows per register. Window rows 2m and 2m + 1 share a register (the lower row in the low
// half), so a block row pair meets the 32 contiguous bytes of the same two rows of the current
// block and of each prediction; the rows one below, 2m + 1 and 2m + 2, are joined from two such
// registers. Results, predictions and rounding are those of the 16-column form (ring_simd.h).
#include <immintrin.h>

#include "kernels/predring_forms.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

inline __m256i ld32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void st32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// A row pair's three sample rows: the window columns 1..16 (c1) and the horizontal half-samples
// to the left (hl) and to the right (hr).
struct rows3 {
  __m256i c1, hl, hr;
};

inline rows3 pairat(const uint8_t* row, ptrdiff_t stride) {
  const auto ld2 = [&](int off) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + stride + off),
                               reinterpret_cast<const __m128i*>(row + off));
  };
  const __m256i c1 = ld2(1);
  return {c1, _mm256_avg_epu8(ld2(0), c1), _mm256_avg_epu8(c1, ld2(2))};
}

// The rows of a and b one below a's: a's upper row then b's lower one.
inline __m256i below(__m256i a, __m256i b) { return _mm256_permute2x128_si256(a, b, 0x21); }

// The full ring lowers the upper half-sample of a diagonal by one (not below 0).
inline __m256i dec(__m256i a) { return _mm256_subs_epu8(a, _mm256_set1_epi8(1)); }

}  // namespace

void hpringpredavx2(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                    hpredbuf* pred, hpwork* /*work*/) {
  const ptrdiff_t st = stride;
  const uint8_t* w = at(base, x0, y0, stride);
  __m256i s[9];
  for (auto& v : s) v = _mm256_setzero_si256();
  const auto put = [&](int k, int m, __m256i p, __m256i c) {
    s[k] = _mm256_add_epi64(s[k], _mm256_sad_epu8(p, c));
    st32(pred->blk[k == 8 ? 0 : k + 1].px + 32 * m, p);
  };
  rows3 a = pairat(w, st);  // window rows 0 and 1
#pragma GCC unroll 8
  for (int m = 0; m < 8; ++m) {
    const rows3 b = pairat(w + (2 * m + 2) * st, st);  // window rows 2m + 2 and 2m + 3
    const rows3 d{below(a.c1, b.c1), below(a.hl, b.hl), below(a.hr, b.hr)};  // rows 2m + 1, 2m + 2
    const __m256i c = ld32(cur->px + 32 * m);  // block rows 2m and 2m + 1
    put(8, m, d.c1, c);
    put(3, m, d.hl, c);
    put(4, m, d.hr, c);
    put(1, m, _mm256_avg_epu8(a.c1, d.c1), c);
    put(0, m, _mm256_avg_epu8(dec(a.hl), d.hl), c);
    put(2, m, _mm256_avg_epu8(dec(a.hr), d.hr), c);
    put(6, m, _mm256_avg_epu8(d.c1, b.c1), c);
    put(5, m, _mm256_avg_epu8(dec(d.hl), b.hl), c);
    put(7, m, _mm256_avg_epu8(dec(d.hr), b.hr), c);
    a = b;
  }
  for (int k = 0; k < 9; ++k)
    out[k] = hsum64(_mm_add_epi64(_mm256_castsi256_si128(s[k]), _mm256_extracti128_si256(s[k], 1)));
}

void predring_avx2_forms(predring_funcs& f) { f.ring = &hpringpredavx2; }

}  // namespace ostrel
