// The SSE2 forms of the 8x8 transforms (levels 2 and above): one row per register.
#include "kernels/transform.h"

#include "kernels/transform_simd.h"

namespace ostrel {

namespace {

template <void (*block)(__m128i (&)[8])>
void onrows(const int16_t* in, int16_t* out) {
  __m128i row[8];
  for (int r = 0; r < 8; ++r) row[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
  block(row);
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * r), row[r]);
}

}  // namespace

void fdct8sse2(const int16_t* in, int16_t* out) { onrows<fdct8x8sse2>(in, out); }
void idct8sse2(const int16_t* in, int16_t* out) { onrows<idct8x8sse2>(in, out); }

}  // namespace ostrel
