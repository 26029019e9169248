// SSSE3 form of sad16 (level 4 and above): only aligned loads; a misaligned row is joined from
// its two aligned 16-byte chunks by a byte-align (one case per misalignment). Each aligned chunk
// holds at least one sample of the row, so the reads never leave the row's 16-byte-aligned span.
#include <tmmintrin.h>

#include <array>
#include <utility>

#include "kernels/sad_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

template <int K>
int sadcase(const uint8_t* a, ptrdiff_t stride, const uint8_t* cur) {
  __m128i s = _mm_setzero_si128();
  for (int r = 0; r < 16; r += 2) {
    const uint8_t* q0 = a + r * stride;
    const uint8_t* q1 = q0 + stride;
    __m128i r0, r1;
    if constexpr (K == 0) {
      r0 = lda(q0);
      r1 = lda(q1);
    } else {
      r0 = _mm_alignr_epi8(lda(q0 + 16), lda(q0), K);
      r1 = _mm_alignr_epi8(lda(q1 + 16), lda(q1), K);
    }
    s = _mm_add_epi64(s, _mm_sad_epu8(r0, lda(cur + 16 * r)));
    s = _mm_add_epi64(s, _mm_sad_epu8(r1, lda(cur + 16 * r + 16)));
  }
  return hsum64(s);
}

using sadcasefn = int (*)(const uint8_t*, ptrdiff_t, const uint8_t*);

template <int... K>
constexpr std::array<sadcasefn, 16> makecases(std::integer_sequence<int, K...>) {
  return {&sadcase<K>...};
}
constexpr std::array<sadcasefn, 16> sadcases = makecases(std::make_integer_sequence<int, 16>{});

int sad16form(const uint8_t* ref, int x, int y, const cblk16* cur) {
  const int stride = simdconf().lumawidth;
  const uint8_t* p = at(ref, x, y, stride);
  const int k = static_cast<int>(reinterpret_cast<uintptr_t>(p) & 15);
  return sadcases[k](p - k, stride, cur->px);
}

}  // namespace

void sad_ssse3_forms(sad_funcs& f) { f.sad16 = &sad16form; }

}  // namespace ostrel
