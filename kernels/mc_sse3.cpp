// SSE3 forms of motion-compensated prediction (level 3): the 16-wide set loading unaligned
// source rows with LDDQU.
#include <pmmintrin.h>

#include "kernels/mc_forms.h"
#include "kernels/mc_sse.h"

namespace ostrel {
namespace {

struct loaddqu {
  static __m128i ld(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
};

}  // namespace

void mc_sse3_forms(mc_funcs& f) { mcfill16<ssepredict<loaddqu>>(f, mcmodes); }

}  // namespace ostrel
