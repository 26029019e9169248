// SSE2 forms of motion-compensated prediction (level 2): the 16-wide set with plain unaligned
// loads for unaligned sources, the 16x16 average and the residual.
#include "kernels/mc_forms.h"
#include "kernels/mc_sse.h"

namespace ostrel {
namespace {

void average16(const cblk16* p1, const cblk16* p2, int stride, uint8_t* dst, int tx, int ty) {
  uint8_t* t = at(dst, tx, ty, stride);
  for (int r = 0; r < 16; ++r)
    sta(t + r * stride, _mm_avg_epu8(lda(p1->px + 16 * r), lda(p2->px + 16 * r)));
}

void resid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n) {
  const __m128i z = _mm_setzero_si128();
  for (int i = 0; i < n; i += 16) {
    const __m128i a = lda(src + i);
    const __m128i b = lda(pred + i);
    sta(out + i, _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)));
    sta(out + i + 8, _mm_sub_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)));
  }
}

}  // namespace

void mc_sse2_forms(mc_funcs& f) {
  mcfill16<ssepredict<loadu>>(f, mcmodes);
  f.avg16 = &average16;
  f.resid = &resid;
}

}  // namespace ostrel
