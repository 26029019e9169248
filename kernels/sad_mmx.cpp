// Level-1 form of sad16: 8-byte halves, the integer-SSE packed SAD.
#include "kernels/sad_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

int sad16form(const uint8_t* ref, int x, int y, const cblk16* cur) {
  const int stride = simdconf().lumawidth;
  const uint8_t* p = at(ref, x, y, stride);
  __m64 s = _mm_setzero_si64();
  for (int r = 0; r < 16; ++r) {
    s = _mm_add_pi32(s, _mm_sad_pu8(ld8(p + r * stride), ld8(cur->px + 16 * r)));
    s = _mm_add_pi32(s, _mm_sad_pu8(ld8(p + r * stride + 8), ld8(cur->px + 16 * r + 8)));
  }
  const int v = _mm_cvtsi64_si32(s);
  _mm_empty();
  return v;
}

}  // namespace

// sadbi16 keeps the reference form at this level: the compiler turns it into 16-byte averages and
// sums, which run about three times as fast as 8-byte ones.
void sad_mmx_forms(sad_funcs& f) { f.sad16 = &sad16form; }

}  // namespace ostrel
