// AVX2 form of motion compensation (levels 5 and 6 on a processor with AVX2, see leveltable.h):
// the residual, 32 samples a step. (A compact 16x16 copy two rows per register measured slower
// than the SSSE3 copy of level 4, which these levels keep.)
#include <immintrin.h>

#include "kernels/mc_forms.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

void resid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n) {
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pred + i));
    const __m256i lo = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
    const __m256i hi = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), hi);
  }
  if (i < n) {  // n is a multiple of 16: one last half step
    const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(lda(src + i)), _mm256_cvtepu8_epi16(lda(pred + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), d);
  }
}

}  // namespace

void mc_avx2_forms(mc_funcs& f) { f.resid = &resid; }

}  // namespace ostrel
