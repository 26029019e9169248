// Level-1 forms of the frame operations: MMX registers with the integer-SSE additions, 8 bytes a
// load.
#include <algorithm>
#include <cstring>

#include "kernels/frameops_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"
#include "kernels/yuy2_rows.h"

namespace ostrel {
namespace {

inline int lo32(__m64 v) { return _mm_cvtsi64_si32(v); }
inline int hi32(__m64 v) { return _mm_cvtsi64_si32(_mm_srli_si64(v, 32)); }

}  // namespace

// One field at a time: eight lines two lines apart, each as two 8-byte halves.
void mbfieldstatmmx(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out) {
  const int stride = simdconf().lumawidth;
  const __m64 z = _mm_setzero_si64();
  int s[2], d[2], q[2];
  for (int f = 0; f < 2; ++f) {
    __m64 ss = z, dd = z, qq = z;
    for (int line = f; line < 16; line += 2) {
      for (int h = 0; h < 16; h += 8) {
        const __m64 va = ld8(at(a, x + h, y + line, stride));
        const __m64 vb = ld8(at(b, x + h, y + line, stride));
        ss = _mm_add_pi32(ss, _mm_sad_pu8(va, z));
        dd = _mm_add_pi32(dd, _mm_sad_pu8(va, vb));
        const __m64 l = _mm_unpacklo_pi8(va, z), hgh = _mm_unpackhi_pi8(va, z);
        qq = _mm_add_pi32(qq, _mm_add_pi32(_mm_madd_pi16(l, l), _mm_madd_pi16(hgh, hgh)));
      }
    }
    s[f] = lo32(ss);
    d[f] = lo32(dd);
    q[f] = lo32(qq) + hi32(qq);
  }
  _mm_empty();
  fieldstatout(s, d, q, out);
}

namespace {

int bufsad(const uint8_t* a, const uint8_t* b, int n) {
  __m64 s = _mm_setzero_si64();
  for (int i = 0; i < n / 256 * 256; i += 8) s = _mm_add_pi32(s, _mm_sad_pu8(ld8(a + i), ld8(b + i)));
  const int v = lo32(s);
  _mm_empty();
  return v;
}

int mbtotal(const uint8_t* base, int x, int y) {
  const int stride = simdconf().lumawidth;
  const __m64 z = _mm_setzero_si64();
  __m64 s = z;
  for (int r = 0; r < 16; ++r) {
    const uint8_t* p = at(base, x, y + r, stride);
    s = _mm_add_pi32(s, _mm_add_pi32(_mm_sad_pu8(ld8(p), z), _mm_sad_pu8(ld8(p + 8), z)));
  }
  const int v = lo32(s);
  _mm_empty();
  return v;
}

void widen(const uint8_t* in, int16_t* out, int n) {
  const __m64 z = _mm_setzero_si64();
  for (int i = 0; i < n; i += 16) {
    for (int h = 0; h < 16; h += 8) {
      const __m64 v = ld8(in + i + h);
      st8(out + i + h, _mm_unpacklo_pi8(v, z));
      st8(out + i + h + 4, _mm_unpackhi_pi8(v, z));
    }
  }
  _mm_empty();
}

void narrow(const int16_t* in, uint8_t* out, int n) {
  for (int i = 0; i < n; i += 8) st8(out + i, _mm_packs_pu16(ld8(in + i), ld8(in + i + 4)));
  _mm_empty();
}

// Four samples a step; first row against the samples four to the left, later rows against the
// row above.
void dpcm(const int16_t* in, int16_t* out, int w, int h) {
  st8(out, ld8(in));
  for (int i = 4; i < w; i += 4) st8(out + i, _mm_sub_pi16(ld8(in + i), ld8(in + i - 4)));
  for (int i = w; i < w * h; i += 4) st8(out + i, _mm_sub_pi16(ld8(in + i), ld8(in + i - w)));
  _mm_empty();
}

void undpcm(const int16_t* in, int16_t* out, int w, int h) {
  __m64 prev = ld8(in);
  st8(out, prev);
  for (int i = 4; i < w; i += 4) {
    prev = _mm_add_pi16(ld8(in + i), prev);
    st8(out + i, prev);
  }
  for (int i = w; i < w * h; i += 4) st8(out + i, _mm_add_pi16(ld8(in + i), ld8(out + i - w)));
  _mm_empty();
}

// Four pixels (8 bytes Y0 U Y1 V Y2 U Y3 V) per load: the Y bytes by mask, the chroma bytes by
// shift, packed to bytes.
inline __m64 lumaof(__m64 a0, __m64 a1) {
  const __m64 mask = _mm_set1_pi16(0x00FF);
  return _mm_packs_pu16(_mm_and_si64(a0, mask), _mm_and_si64(a1, mask));
}
inline __m64 chromaof(__m64 a0, __m64 a1) {  // U0 V0 U1 V1 U2 V2 U3 V3
  return _mm_packs_pu16(_mm_srli_pi16(a0, 8), _mm_srli_pi16(a1, 8));
}
inline __m64 evens(__m64 c0, __m64 c1) {
  const __m64 mask = _mm_set1_pi16(0x00FF);
  return _mm_packs_pu16(_mm_and_si64(c0, mask), _mm_and_si64(c1, mask));
}
inline __m64 odds(__m64 c0, __m64 c1) { return _mm_packs_pu16(_mm_srli_pi16(c0, 8), _mm_srli_pi16(c1, 8)); }
inline void st4(uint8_t* p, __m64 v) {
  const int32_t x = _mm_cvtsi64_si32(v);
  std::memcpy(p, &x, 4);
}

void to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n) {
  for (int i = 0; i < n; i += 16) {
    const uint8_t* p = in + 2 * i;
    const __m64 a0 = ld8(p), a1 = ld8(p + 8), a2 = ld8(p + 16), a3 = ld8(p + 24);
    st8(y + i, lumaof(a0, a1));
    st8(y + i + 8, lumaof(a2, a3));
    const __m64 c0 = chromaof(a0, a1), c1 = chromaof(a2, a3);
    st8(u + i / 2, evens(c0, c1));
    st8(v + i / 2, odds(c0, c1));
  }
  _mm_empty();
}

// The 4:2:0 line policy: eight pixels of a line in two loads; the chroma bytes U0 V0 .. U3 V3.
struct yuy2mmx {
  static __m64 line8(const uint8_t* p, uint8_t* y) {
    const __m64 a0 = ld8(p), a1 = ld8(p + 8);
    st8(y, lumaof(a0, a1));
    return chromaof(a0, a1);
  }
  static __m64 avg(__m64 a, __m64 b) { return _mm_avg_pu8(a, b); }
  static __m64 dec(__m64 a) { return _mm_subs_pu8(a, _mm_set1_pi8(1)); }
  static void putuv(__m64 c, uint8_t* u, uint8_t* v) {
    const __m64 z = _mm_setzero_si64();
    st4(u, evens(c, z));
    st4(v, odds(c, z));
  }
  static void done() { _mm_empty(); }
};

// Four 32-bit partial sums, each flushed into 64 bits before it could overflow.
void ssd(const uint8_t* a, const uint8_t* b, int n, uint64_t* out) {
  constexpr int chunk = 8192;  // steps: at most 8192 * 2 * 255^2 < 2^31 per 32-bit lane
  const __m64 z = _mm_setzero_si64();
  uint64_t total[4] = {};
  for (int start = 0; start < n; start += 8 * chunk) {
    const int end = std::min(n, start + 8 * chunk);
    __m64 s01 = z, s23 = z;
    for (int i = start; i < end; i += 8) {
      const __m64 va = ld8(a + i), vb = ld8(b + i);
      const __m64 dl = _mm_sub_pi16(_mm_unpacklo_pi8(va, z), _mm_unpacklo_pi8(vb, z));
      const __m64 dh = _mm_sub_pi16(_mm_unpackhi_pi8(va, z), _mm_unpackhi_pi8(vb, z));
      s01 = _mm_add_pi32(s01, _mm_madd_pi16(dl, dl));
      s23 = _mm_add_pi32(s23, _mm_madd_pi16(dh, dh));
    }
    total[0] += static_cast<uint32_t>(lo32(s01));
    total[1] += static_cast<uint32_t>(hi32(s01));
    total[2] += static_cast<uint32_t>(lo32(s23));
    total[3] += static_cast<uint32_t>(hi32(s23));
  }
  _mm_empty();
  for (int j = 0; j < 4; ++j) {
    out[j] = total[j];
    out[j + 4] = 0;
  }
}

}  // namespace

void frameops_mmx_forms(frameops_funcs& f) {
  f.mbfieldstat = &mbfieldstatmmx;
  f.sadbuf = &bufsad;
  f.mbsum = &mbtotal;
  f.widen8to16 = &widen;
  f.narrow16to8 = &narrow;
  f.dpcmplane = &dpcm;
  f.undpcmplane = &undpcm;
  f.yuy2to422 = &to422;
  f.yuy2to420 = &yuy2to420rows<yuy2mmx>;
  f.yuy2to420i = &yuy2to420irows<yuy2mmx>;
  f.ssdbuf = &ssd;
}

}  // namespace ostrel
