// SSSE3 form of the compact copy (level 4 and above): every row is read with aligned loads, a
// misaligned row joined from its two aligned 16-byte chunks by a byte-align. Each aligned chunk
// holds at least one sample of the row, so the reads never leave the row's 16-byte-aligned span.
#include <tmmintrin.h>

#include <array>
#include <utility>

#include "kernels/mc_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

// Case K: the rows start K bytes past the aligned address a.
template <int K>
void copycase(const uint8_t* a, ptrdiff_t stride, uint8_t* out) {
  for (int r = 0; r < 16; r += 2) {
    const uint8_t* q0 = a + r * stride;
    const uint8_t* q1 = q0 + stride;
    if constexpr (K == 0) {
      sta(out + 16 * r, lda(q0));
      sta(out + 16 * r + 16, lda(q1));
    } else {
      sta(out + 16 * r, _mm_alignr_epi8(lda(q0 + 16), lda(q0), K));
      sta(out + 16 * r + 16, _mm_alignr_epi8(lda(q1 + 16), lda(q1), K));
    }
  }
}

using copycasefn = void (*)(const uint8_t*, ptrdiff_t, uint8_t*);

template <int... K>
constexpr std::array<copycasefn, 16> makecases(std::integer_sequence<int, K...>) {
  return {&copycase<K>...};
}
constexpr std::array<copycasefn, 16> copycases = makecases(std::make_integer_sequence<int, 16>{});

void copy16b(const uint8_t* src, int x, int y, cblk16* out) {
  const int stride = simdconf().lumawidth;
  const uint8_t* p = at(src, x, y, stride);
  const int k = static_cast<int>(reinterpret_cast<uintptr_t>(p) & 15);
  copycases[k](p - k, stride, out->px);
}

}  // namespace

void mc_ssse3_forms(mc_funcs& f) { f.blk16[mc_copy] = &copy16b; }

}  // namespace ostrel
