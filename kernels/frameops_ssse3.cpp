// SSSE3 forms of the YUY2 conversions (level 4 and above): one byte shuffle per 8 pixels sorts
// Y0..Y7 U0..U3 V0..V3.
#include <tmmintrin.h>

#include "kernels/frameops_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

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

// Eight pixels of one line: Y to y; returns the sorted vector (chroma in bytes 8..15).
inline __m128i line8(const uint8_t* p, uint8_t* y) {
  const __m128i s = sorted(p);
  stl8(y, s);
  return s;
}

inline void putuv(__m128i c, uint8_t* u, uint8_t* v) {
  stl4(u, _mm_srli_si128(c, 8));
  stl4(v, _mm_srli_si128(c, 12));
}

void to420(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  for (int k = 0; k < h / 2; ++k) {
    const uint8_t* l0 = in + 2 * w * (2 * k);
    for (int j = 0; j < w; j += 8) {
      const __m128i c0 = line8(l0 + 2 * j, y + w * (2 * k) + j);
      const __m128i c1 = line8(l0 + 2 * w + 2 * j, y + w * (2 * k + 1) + j);
      putuv(_mm_avg_epu8(c0, c1), u + cw * k + j / 2, v + cw * k + j / 2);
    }
  }
}

// (3 near + far + 1) >> 2 as avg(near, max(avg(near, far) - 1, 0)).
inline __m128i quarter(__m128i near, __m128i far) {
  return _mm_avg_epu8(near, _mm_subs_epu8(_mm_avg_epu8(near, far), _mm_set1_epi8(1)));
}

void to420i(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  for (int g = 0; g < h / 4; ++g) {
    const uint8_t* l0 = in + 2 * w * (4 * g);
    for (int j = 0; j < w; j += 8) {
      __m128i c[4];
      for (int i = 0; i < 4; ++i) c[i] = line8(l0 + 2 * w * i + 2 * j, y + w * (4 * g + i) + j);
      putuv(quarter(c[0], c[2]), u + cw * (2 * g) + j / 2, v + cw * (2 * g) + j / 2);
      putuv(quarter(c[3], c[1]), u + cw * (2 * g + 1) + j / 2, v + cw * (2 * g + 1) + j / 2);
    }
  }
}

}  // namespace

void frameops_ssse3_forms(frameops_funcs& f) {
  f.yuy2to422 = &to422;
  f.yuy2to420 = &to420;
  f.yuy2to420i = &to420i;
}

}  // namespace ostrel
