// SSE3 form of sad16 (levels 3 and 4): rows loaded with LDDQU.
#include <pmmintrin.h>

#include "kernels/sad_forms.h"
#include "kernels/sad_sse.h"

namespace ostrel {
namespace {

struct loaddqu {
  static __m128i ld(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
};

}  // namespace

void sad_sse3_forms(sad_funcs& f) { f.sad16 = &sad16rows<loaddqu>; }

}  // namespace ostrel
