// Plain C++ reference forms of motion-compensated prediction.
#include <cstddef>
#include <utility>

#include "kernels/mc_forms.h"
#include "kernels/mc_wrap.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// Reads rows r and r + 1 and columns up to W, which is the (W + 1) x (H + 1) footprint; b is
// formed for every mode but read only by V and HV.
struct refpredict {
  template <int W, int H, int Mode>
  static void predict(const uint8_t* p, ptrdiff_t sstride, uint8_t* t, ptrdiff_t tstride) {
    for (int r = 0; r < H; ++r) {
      const uint8_t* a = p + r * sstride;
      const uint8_t* b = a + sstride;
      uint8_t* o = t + r * tstride;
      for (int c = 0; c < W; ++c) {
        int v;
        switch (Mode) {
          case mc_copy: v = a[c]; break;
          case mc_h: v = (a[c] + a[c + 1] + 1) >> 1; break;
          case mc_v: v = (a[c] + b[c] + 1) >> 1; break;
          // For mc_hv, samples 10, 11, 12 and 13 give (46 + 2) >> 2 = 12; the sum is at most 1022,
          // so the cast below never truncates.
          default: v = (a[c] + a[c + 1] + b[c] + b[c + 1] + 2) >> 2; break;
        }
        o[c] = static_cast<uint8_t>(v);
      }
    }
  }
};

template <int W, int H, class Blk>
void average(const Blk* p1, const Blk* p2, int stride, uint8_t* dst, int tx, int ty) {
  // The ptrdiff_t cast makes ty * stride a wide product, so a large plane cannot overflow int.
  uint8_t* t = dst + (static_cast<ptrdiff_t>(ty) * stride + tx);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      t[r * stride + c] = static_cast<uint8_t>((p1->px[r * W + c] + p2->px[r * W + c] + 1) >> 1);
}

void resid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n) {
  // Differences run from -255 to 255, so they fit in int16_t.
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(src[i] - pred[i]);
}

}  // namespace

void mc_ref_forms(mc_funcs& f) {
  mcfill16<refpredict>(f, mcmodes);
  mcfill8<refpredict>(f, mcmodes);
  f.avg16 = &average<16, 16, cblk16>;
  f.avg8 = &average<8, 8, cblk8>;
  f.avg8x16 = &average<8, 16, cblk8x16>;
  f.resid = &resid;
}

}  // namespace ostrel
