// SSE2 forms of the search SADs (level 2; sadbi16 also at levels 3 and 4).
#include "kernels/sad_forms.h"
#include "kernels/sad_sse.h"

namespace ostrel {
namespace {

// Two rows a step into two sums, so that the additions of one row do not wait for the other's.
int sadbi16form(const cblk16* p1, const cblk16* p2, const cblk16* cur) {
  __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
  for (int i = 0; i < 256; i += 32) {
    s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_avg_epu8(lda(p1->px + i), lda(p2->px + i)), lda(cur->px + i)));
    s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_avg_epu8(lda(p1->px + i + 16), lda(p2->px + i + 16)),
                                        lda(cur->px + i + 16)));
  }
  return hsum64(_mm_add_epi64(s0, s1));
}

}  // namespace

void sad_sse2_forms(sad_funcs& f) {
  f.sad16 = &sad16rows<loadu>;
  f.sadbi16 = &sadbi16form;
}

}  // namespace ostrel
