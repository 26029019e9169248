// SSSE3 forms of the block coders (levels 4 to 6): the word absolute value and sign transfer.
#include <tmmintrin.h>

#include "kernels/blkcoder_forms.h"
#include "kernels/blkcoder_simd.h"

namespace ostrel {
namespace {

struct ssse3sign {
  static __m128i abs(__m128i f) { return _mm_abs_epi16(f); }
  static __m128i sign(__m128i t, __m128i f) { return _mm_sign_epi16(t, f); }
};

}  // namespace

void blkcoder_ssse3_forms(blkcoder_funcs& f) { fillcoders<ssse3sign>(f); }

}  // namespace ostrel
