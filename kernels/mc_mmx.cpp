// Level-1 forms of motion-compensated prediction: MMX registers with the integer-SSE byte
// average. The 8-wide kernels run these forms at every level.
#include <utility>

#include "kernels/mc_forms.h"
#include "kernels/mc_wrap.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

// HV of 8 columns from one source row: the pair sums P[c] + P[c+1] as two vectors of four
// 16-bit lanes; the ninth sample comes from a single byte read.
inline void pairsums(const uint8_t* p, __m64& lo, __m64& hi) {
  const __m64 z = _mm_setzero_si64();
  const __m64 a = ld8(p);
  const __m64 b = _mm_or_si64(_mm_srli_si64(a, 8), _mm_slli_si64(_mm_cvtsi32_si64(p[8]), 56));
  lo = _mm_add_pi16(_mm_unpacklo_pi8(a, z), _mm_unpacklo_pi8(b, z));
  hi = _mm_add_pi16(_mm_unpackhi_pi8(a, z), _mm_unpackhi_pi8(b, z));
}

// One column strip of 8 samples over H rows.
template <int H, int Mode>
inline void strip(const uint8_t* p, ptrdiff_t ss, uint8_t* t, ptrdiff_t ts) {
  if constexpr (Mode == mc_copy) {
    for (int r = 0; r < H; ++r) st8(t + r * ts, ld8(p + r * ss));
  } else if constexpr (Mode == mc_h) {
    for (int r = 0; r < H; ++r) st8(t + r * ts, _mm_avg_pu8(ld8(p + r * ss), ld8(p + r * ss + 1)));
  } else if constexpr (Mode == mc_v) {
    __m64 a = ld8(p);
    for (int r = 0; r < H; ++r) {
      const __m64 b = ld8(p + (r + 1) * ss);
      st8(t + r * ts, _mm_avg_pu8(a, b));
      a = b;
    }
  } else {
    const __m64 two = _mm_set1_pi16(2);
    __m64 lo0, hi0;
    pairsums(p, lo0, hi0);
    for (int r = 0; r < H; ++r) {
      __m64 lo1, hi1;
      pairsums(p + (r + 1) * ss, lo1, hi1);
      const __m64 lo = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(lo0, lo1), two), 2);
      const __m64 hi = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(hi0, hi1), two), 2);
      st8(t + r * ts, _mm_packs_pu16(lo, hi));
      lo0 = lo1;
      hi0 = hi1;
    }
  }
}

struct mmxpredict {
  template <int W, int H, int Mode>
  static void predict(const uint8_t* p, ptrdiff_t ss, uint8_t* t, ptrdiff_t ts) {
    strip<H, Mode>(p, ss, t, ts);
    if constexpr (W == 16) strip<H, Mode>(p + 8, ss, t + 8, ts);
    _mm_empty();
  }
};

template <int W, int H, class Blk>
void average(const Blk* p1, const Blk* p2, int stride, uint8_t* dst, int tx, int ty) {
  uint8_t* t = at(dst, tx, ty, stride);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; c += 8)
      st8(t + r * stride + c, _mm_avg_pu8(ld8(p1->px + r * W + c), ld8(p2->px + r * W + c)));
  _mm_empty();
}

void resid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n) {
  const __m64 z = _mm_setzero_si64();
  for (int i = 0; i < n; i += 8) {
    const __m64 a = ld8(src + i);
    const __m64 b = ld8(pred + i);
    st8(out + i, _mm_sub_pi16(_mm_unpacklo_pi8(a, z), _mm_unpacklo_pi8(b, z)));
    st8(out + i + 4, _mm_sub_pi16(_mm_unpackhi_pi8(a, z), _mm_unpackhi_pi8(b, z)));
  }
  _mm_empty();
}

}  // namespace

void mc_mmx_forms(mc_funcs& f) {
  mcfill16<mmxpredict>(f, mcmodes);
  mcfill8<mmxpredict>(f, mcmodes);
  f.avg16 = &average<16, 16, cblk16>;
  f.avg8 = &average<8, 8, cblk8>;
  f.avg8x16 = &average<8, 16, cblk8x16>;
  f.resid = &resid;
}

}  // namespace ostrel
