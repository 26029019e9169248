// SSE3 forms of the half-pel rings (level 3 and above): rows loaded with LDDQU.
#include <pmmintrin.h>

#include "kernels/hpring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {
namespace {

// Load kind with the static ld interface that ringrun takes as its load parameter; it reads 16
// bytes with LDDQU, which needs no alignment. Being in an anonymous namespace, it does not clash
// with the identical struct in mc_sse3.cpp.
struct loaddqu {
  // The cast only gives the intrinsic its pointer type; p need not be 16-byte aligned.
  static __m128i ld(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
};

template <int Cls>
inline void form(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  // This is the same ringrun call as the SSE2 form, with loaddqu in place of loadu, so within
  // these files the two levels differ only in how rows are loaded.
  ringrun<ringv16, loaddqu, edgesofclass[Cls], false>(base, x0, y0, stride, cur, out, nullptr, work);
}

}  // namespace

void hpringsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<0>(base, x0, y0, stride, cur, out, work);
}
void hpringbrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<1>(base, x0, y0, stride, cur, out, work);
}
void hpringbsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<2>(base, x0, y0, stride, cur, out, work);
}
void hpringblsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<3>(base, x0, y0, stride, cur, out, work);
}
void hpringrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<4>(base, x0, y0, stride, cur, out, work);
}
void hpringlsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<5>(base, x0, y0, stride, cur, out, work);
}
void hpringtrsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<6>(base, x0, y0, stride, cur, out, work);
}
void hpringtsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<7>(base, x0, y0, stride, cur, out, work);
}
void hpringtlsse3(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<8>(base, x0, y0, stride, cur, out, work);
}

// Slot i gets class i, as in the other forms. Through the level-by-level copying of buildlevels, a
// record filled here passes on to the levels above unless a later fill overwrites a slot.
void hpring_sse3_forms(hpring_funcs& f) {
  f.ring[0] = &hpringsse3;
  f.ring[1] = &hpringbrsse3;
  f.ring[2] = &hpringbsse3;
  f.ring[3] = &hpringblsse3;
  f.ring[4] = &hpringrsse3;
  f.ring[5] = &hpringlsse3;
  f.ring[6] = &hpringtrsse3;
  f.ring[7] = &hpringtsse3;
  f.ring[8] = &hpringtlsse3;
}

}  // namespace ostrel
