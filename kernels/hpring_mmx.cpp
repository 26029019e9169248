// Level-1 forms of the half-pel rings: MMX with integer SSE, the block in two halves of 8 columns.
#include "kernels/hpring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {
namespace {

// Cls indexes edgesofclass and must be a compile-time constant in 0..8, because the chosen edges
// are a template argument of ringrun; each of the nine wrappers below instantiates one class.
template <int Cls>
inline void form(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  // ringv8 and ringload8 are the vector and load kinds given to ringrun; the null pointer and the
  // false argument are the same for every class in this file.
  ringrun<ringv8, ringload8, edgesofclass[Cls], false>(base, x0, y0, stride, cur, out, nullptr, work);
}

}  // namespace

// Each wrapper only forwards to form<Cls>, giving each class an ordinary function whose address
// fits a hpring_funcs ring slot.
void hpringmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<0>(base, x0, y0, stride, cur, out, work);
}
void hpringbrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<1>(base, x0, y0, stride, cur, out, work);
}
void hpringbmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<2>(base, x0, y0, stride, cur, out, work);
}
void hpringblmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<3>(base, x0, y0, stride, cur, out, work);
}
void hpringrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<4>(base, x0, y0, stride, cur, out, work);
}
void hpringlmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<5>(base, x0, y0, stride, cur, out, work);
}
void hpringtrmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<6>(base, x0, y0, stride, cur, out, work);
}
void hpringtmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<7>(base, x0, y0, stride, cur, out, work);
}
void hpringtlmmx(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<8>(base, x0, y0, stride, cur, out, work);
}

// Slot i receives class i, the same order in which hpring_ref_forms fills slot i with refring<i>,
// so this record can be laid over the reference one slot by slot; all nine slots are overwritten.
void hpring_mmx_forms(hpring_funcs& f) {
  f.ring[0] = &hpringmmx;
  f.ring[1] = &hpringbrmmx;
  f.ring[2] = &hpringbmmx;
  f.ring[3] = &hpringblmmx;
  f.ring[4] = &hpringrmmx;
  f.ring[5] = &hpringlmmx;
  f.ring[6] = &hpringtrmmx;
  f.ring[7] = &hpringtmmx;
  f.ring[8] = &hpringtlmmx;
}

}  // namespace ostrel
