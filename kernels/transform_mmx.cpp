// The MMX forms of the 8x8 transforms (level 1): four columns, or half a row, per register, with
// the integer-SSE word shuffle.
#include "kernels/transform.h"

#include "kernels/transform_simd.h"

namespace ostrel {

void fdct8mmx(const int16_t* in, int16_t* out) {
  fdct8x8mmx(in, out);
  _mm_empty();
}

void idct8mmx(const int16_t* in, int16_t* out) {
  idct8x8mmx(in, out);
  _mm_empty();
}

}  // namespace ostrel
