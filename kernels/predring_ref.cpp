// Plain C++ reference form of the prediction ring: the nine predictions from the formulas, then
// their SADs.
#include <cstdlib>

#include "kernels/predring_forms.h"
#include "kernels/ring_common.h"

namespace ostrel {
namespace {

void refpredring(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out,
                 hpredbuf* pred, hpwork*) {
  for (int k = 0; k < 9; ++k) {
    uint8_t* blk = pred->blk[k == 8 ? 0 : k + 1].px;
    int s = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const int v = ringref::sample(base, x0, y0, stride, true, k, r, c);
        blk[16 * r + c] = static_cast<uint8_t>(v);
        s += std::abs(v - cur->px[16 * r + c]);
      }
    out[k] = s;
  }
}

}  // namespace

void predring_ref_forms(predring_funcs& f) { f.ring = &refpredring; }

}  // namespace ostrel
