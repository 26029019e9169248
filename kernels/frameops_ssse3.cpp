// SSSE3 forms of the YUY2 conversions (level 4 and above): one byte shuffle per 8 pixels sorts
// Y0..Y7 U0..U3 V0..V3.
#include <tmmintrin.h>

#include "kernels/frameops_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"
#include "kernels/yuy2_rows.h"

namespace ostrel {
namespace {

inline __m128i sorted(const uint8_t* p) {
  const __m128i order = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15);
  return _mm_shuffle_epi8(lda(p), order);
}

void to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n) {
  for (int i = 0; i < n; i += 16) {
    const __m128i a = sorted(in + 2 * i), b = sorted(in + 2 * i + 16);
    stu(y + i, _mm_unpacklo_epi64(a, b));
    const __m128i uv = _mm_unpackhi_epi32(a, b);  // Ua Ub Va Vb, four bytes each
    stl8(u + i / 2, uv);
    stl8(v + i / 2, _mm_srli_si128(uv, 8));
  }
}

// The 4:2:0 line policy: one shuffle per eight pixels; the chroma in bytes 8..15.
struct yuy2ssse3 {
  static __m128i line8(const uint8_t* p, uint8_t* y) {
    const __m128i s = sorted(p);
    stl8(y, s);
    return s;
  }
  static __m128i avg(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
  static __m128i dec(__m128i a) { return _mm_subs_epu8(a, _mm_set1_epi8(1)); }
  static void putuv(__m128i c, uint8_t* u, uint8_t* v) {
    stl4(u, _mm_srli_si128(c, 8));
    stl4(v, _mm_srli_si128(c, 12));
  }
  static void done() {}
};

}  // namespace

void frameops_ssse3_forms(frameops_funcs& f) {
  f.yuy2to422 = &to422;
  f.yuy2to420 = &yuy2to420rows<yuy2ssse3>;
  f.yuy2to420i = &yuy2to420irows<yuy2ssse3>;
}

}  // namespace ostrel
