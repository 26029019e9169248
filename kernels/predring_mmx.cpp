// Level-1 form of the prediction ring: MMX with integer SSE, two halves of 8 columns; the left
// 8 bytes of every prediction row are stored in the first half, the right 8 in the second.
#include "kernels/predring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {

void hpringpredmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                   hpredbuf* pred, hpwork* work) {
  ringrun<ringv8, ringload8, edgesofclass[0], true>(base, x0, y0, stride, cur, out, pred, work);
}

void predring_mmx_forms(predring_funcs& f) { f.ring = &hpringpredmmx; }

}  // namespace ostrel
