// SSE2 forms of the frame operations (level 2 and above; the YUY2 conversions at levels 2 and 3).
#include <algorithm>

#include "kernels/frameops_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"
#include "kernels/yuy2_rows.h"

namespace ostrel {

namespace {

inline int lane(__m128i v, int i) {
  alignas(16) int32_t t[4];
  sta(t, v);
  return t[i];
}

}  // namespace

// One field at a time, eight lines two lines apart. Rows are read with unaligned loads: the
// front-end may set a luma width that is not a multiple of 16.
void mbfieldstat(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out) {
  const int stride = simdconf().lumawidth;
  const __m128i z = _mm_setzero_si128();
  int s[2], d[2], q[2];
  for (int f = 0; f < 2; ++f) {
    __m128i ss = z, dd = z, qq = z;
    for (int line = f; line < 16; line += 2) {
      const __m128i va = ldu(at(a, x, y + line, stride));
      const __m128i vb = ldu(at(b, x, y + line, stride));
      ss = _mm_add_epi64(ss, _mm_sad_epu8(va, z));
      dd = _mm_add_epi64(dd, _mm_sad_epu8(va, vb));
      const __m128i l = _mm_unpacklo_epi8(va, z), h = _mm_unpackhi_epi8(va, z);
      qq = _mm_add_epi32(qq, _mm_add_epi32(_mm_madd_epi16(l, l), _mm_madd_epi16(h, h)));
    }
    s[f] = hsum64(ss);
    d[f] = hsum64(dd);
    q[f] = lane(qq, 0) + lane(qq, 1) + lane(qq, 2) + lane(qq, 3);
  }
  fieldstatout(s, d, q, out);
}

namespace {

int bufsad(const uint8_t* a, const uint8_t* b, int n) {
  __m128i s = _mm_setzero_si128();
  for (int i = 0; i < n / 256 * 256; i += 16) s = _mm_add_epi64(s, _mm_sad_epu8(lda(a + i), lda(b + i)));
  return hsum64(s);
}

int mbtotal(const uint8_t* base, int x, int y) {
  const int stride = simdconf().lumawidth;
  const __m128i z = _mm_setzero_si128();
  __m128i s = z;
  for (int r = 0; r < 16; ++r) s = _mm_add_epi64(s, _mm_sad_epu8(ldu(at(base, x, y + r, stride)), z));
  return hsum64(s);
}

void widen(const uint8_t* in, int16_t* out, int n) {
  const __m128i z = _mm_setzero_si128();
  for (int i = 0; i < n; i += 32) {
    const __m128i v0 = lda(in + i), v1 = lda(in + i + 16);
    sta(out + i, _mm_unpacklo_epi8(v0, z));
    sta(out + i + 8, _mm_unpackhi_epi8(v0, z));
    sta(out + i + 16, _mm_unpacklo_epi8(v1, z));
    sta(out + i + 24, _mm_unpackhi_epi8(v1, z));
  }
}

void narrow(const int16_t* in, uint8_t* out, int n) {
  for (int i = 0; i < n; i += 32) {
    sta(out + i, _mm_packus_epi16(lda(in + i), lda(in + i + 8)));
    sta(out + i + 16, _mm_packus_epi16(lda(in + i + 16), lda(in + i + 24)));
  }
}

// Eight samples a step. In the first row the samples four to the left are the upper half of the
// previous step's vector joined to the lower half of this one.
void dpcm(const int16_t* in, int16_t* out, int w, int h) {
  __m128i prev = _mm_setzero_si128();
  for (int i = 0; i < w; i += 8) {
    const __m128i v = lda(in + i);
    const __m128i left4 = _mm_or_si128(_mm_srli_si128(prev, 8), _mm_slli_si128(v, 8));
    sta(out + i, _mm_sub_epi16(v, left4));
    prev = v;
  }
  for (int i = w; i < w * h; i += 8) sta(out + i, _mm_sub_epi16(lda(in + i), lda(in + i - w)));
}

// First row: out[i..i+3] = in[i..i+3] + out[i-4..i-1] and out[i+4..i+7] = in[i+4..i+7] +
// in[i..i+3] + out[i-4..i-1]: the vector plus itself shifted by four samples, plus the last four
// outputs in both halves.
void undpcm(const int16_t* in, int16_t* out, int w, int h) {
  __m128i last = _mm_setzero_si128();
  for (int i = 0; i < w; i += 8) {
    const __m128i v = lda(in + i);
    const __m128i o = _mm_add_epi16(_mm_add_epi16(v, _mm_slli_si128(v, 8)), last);
    sta(out + i, o);
    last = _mm_unpackhi_epi64(o, o);
  }
  for (int i = w; i < w * h; i += 8) sta(out + i, _mm_add_epi16(lda(in + i), lda(out + i - w)));
}

// Eight pixels (16 bytes) per load: Y by mask, chroma by shift, packed to bytes.
inline __m128i lumaof(__m128i a0, __m128i a1) {
  const __m128i mask = _mm_set1_epi16(0x00FF);
  return _mm_packus_epi16(_mm_and_si128(a0, mask), _mm_and_si128(a1, mask));
}
inline __m128i chromaof(__m128i a0, __m128i a1) {  // U0 V0 U1 V1 ...
  return _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
}

void to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n) {
  for (int i = 0; i < n; i += 16) {
    const __m128i a0 = lda(in + 2 * i), a1 = lda(in + 2 * i + 16);
    stu(y + i, lumaof(a0, a1));
    const __m128i c = chromaof(a0, a1);
    // The U bytes (even) of c to the low half, the V bytes (odd) to the high half.
    const __m128i uv = lumaof(c, _mm_srli_epi16(c, 8));
    stl8(u + i / 2, uv);
    stl8(v + i / 2, _mm_srli_si128(uv, 8));
  }
}

// The 4:2:0 line policy: eight pixels of a line per load; the chroma bytes U0 V0 .. U3 V3 in the
// low 8 bytes.
struct yuy2sse2 {
  static __m128i line8(const uint8_t* p, uint8_t* y) {
    const __m128i a = lda(p);
    const __m128i z = _mm_setzero_si128();
    stl8(y, lumaof(a, z));
    return chromaof(a, z);
  }
  static __m128i avg(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
  static __m128i dec(__m128i a) { return _mm_subs_epu8(a, _mm_set1_epi8(1)); }
  static void putuv(__m128i c, uint8_t* u, uint8_t* v) {
    const __m128i mask = _mm_set1_epi16(0x00FF);
    const __m128i uv = _mm_packus_epi16(_mm_and_si128(c, mask), _mm_srli_epi16(c, 8));  // U0..U3 at 0, V0..V3 at 8
    stl4(u, uv);
    stl4(v, _mm_srli_si128(uv, 8));
  }
  static void done() {}
};

// Eight 32-bit partial sums, each flushed into 64 bits before it could overflow.
void ssd(const uint8_t* a, const uint8_t* b, int n, uint64_t* out) {
  constexpr int chunk = 8192;  // steps: at most 8192 * 2 * 255^2 < 2^31 per 32-bit lane
  const __m128i z = _mm_setzero_si128();
  __m128i t[4] = {z, z, z, z};  // 64-bit totals of sums 0 1, 2 3, 4 5, 6 7
  for (int start = 0; start < n; start += 16 * chunk) {
    const int end = std::min(n, start + 16 * chunk);
    __m128i s03 = z, s47 = z;
    for (int i = start; i < end; i += 16) {
      const __m128i va = lda(a + i), vb = lda(b + i);
      const __m128i dl = _mm_sub_epi16(_mm_unpacklo_epi8(va, z), _mm_unpacklo_epi8(vb, z));
      const __m128i dh = _mm_sub_epi16(_mm_unpackhi_epi8(va, z), _mm_unpackhi_epi8(vb, z));
      s03 = _mm_add_epi32(s03, _mm_madd_epi16(dl, dl));
      s47 = _mm_add_epi32(s47, _mm_madd_epi16(dh, dh));
    }
    t[0] = _mm_add_epi64(t[0], _mm_unpacklo_epi32(s03, z));
    t[1] = _mm_add_epi64(t[1], _mm_unpackhi_epi32(s03, z));
    t[2] = _mm_add_epi64(t[2], _mm_unpacklo_epi32(s47, z));
    t[3] = _mm_add_epi64(t[3], _mm_unpackhi_epi32(s47, z));
  }
  for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), t[j]);
}

}  // namespace

void frameops_sse2_forms(frameops_funcs& f) {
  f.mbfieldstat = &mbfieldstat;
  f.sadbuf = &bufsad;
  f.mbsum = &mbtotal;
  f.widen8to16 = &widen;
  f.narrow16to8 = &narrow;
  f.dpcmplane = &dpcm;
  f.undpcmplane = &undpcm;
  f.yuy2to422 = &to422;
  f.yuy2to420 = &yuy2to420rows<yuy2sse2>;
  f.yuy2to420i = &yuy2to420irows<yuy2sse2>;
  f.ssdbuf = &ssd;
}

}  // namespace ostrel
