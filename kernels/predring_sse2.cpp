// SSE2 form of the prediction ring (level 2): whole rows with plain unaligned loads, one aligned
// 16-byte store per prediction row.
#include "kernels/predring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {

void hpringpred(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                hpredbuf* pred, hpwork* work) {
  ringrun<ringv16, loadu, edgesofclass[0], true>(base, x0, y0, stride, cur, out, pred, work);
}

void predring_sse2_forms(predring_funcs& f) { f.ring = &hpringpred; }

}  // namespace ostrel
