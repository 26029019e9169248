// sad16 over a load kind L, for the SSE2 and SSE3 files. Internal linkage, see x86_ops.h.
#pragma once

#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

template <class L>
int sad16rows(const uint8_t* ref, int x, int y, const cblk16* cur) {
  const int stride = simdconf().lumawidth;
  const uint8_t* p = at(ref, x, y, stride);
  __m128i s = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r)
    s = _mm_add_epi64(s, _mm_sad_epu8(L::ld(p + r * stride), lda(cur->px + 16 * r)));
  return hsum64(s);
}

}  // namespace
}  // namespace ostrel
