// SSE3 form of the prediction ring (level 3 and above): rows loaded with LDDQU.
#include <pmmintrin.h>

#include "kernels/predring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {
namespace {

struct loaddqu {
  static __m128i ld(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
};

}  // namespace

void hpringpredsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                    hpredbuf* pred, hpwork* work) {
  ringrun<ringv16, loaddqu, edgesofclass[0], true>(base, x0, y0, stride, cur, out, pred, work);
}

void predring_sse3_forms(predring_funcs& f) { f.ring = &hpringpredsse3; }

}  // namespace ostrel
