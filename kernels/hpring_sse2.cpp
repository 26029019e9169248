// SSE2 forms of the half-pel rings (level 2): whole rows with plain unaligned loads.
#include "kernels/hpring_forms.h"
#include "kernels/ring_simd.h"

namespace ostrel {
namespace {

// Cls, 0..8, picks the edges from edgesofclass at compile time; the nine exported functions below
// differ only in this argument.
template <int Cls>
inline void form(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  // Whole 16-byte rows: ringv16 with the loadu load kind, while the null pointer and the false
  // argument match the MMX and SSE3 forms.
  ringrun<ringv16, loadu, edgesofclass[Cls], false>(base, x0, y0, stride, cur, out, nullptr, work);
}

}  // namespace

// The exported names here have no suffix; since every form lives in namespace ostrel with external
// linkage, a new name must not match an MMX or SSE3 one.
void hpring(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<0>(base, x0, y0, stride, cur, out, work);
}
void hpringbr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<1>(base, x0, y0, stride, cur, out, work);
}
void hpringb(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<2>(base, x0, y0, stride, cur, out, work);
}
void hpringbl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<3>(base, x0, y0, stride, cur, out, work);
}
void hpringr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<4>(base, x0, y0, stride, cur, out, work);
}
void hpringl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<5>(base, x0, y0, stride, cur, out, work);
}
void hpringtr(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<6>(base, x0, y0, stride, cur, out, work);
}
void hpringt(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<7>(base, x0, y0, stride, cur, out, work);
}
void hpringtl(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork* work) {
  form<8>(base, x0, y0, stride, cur, out, work);
}

// Slot i gets class i, matching hpring_ref_forms and the other instruction sets, so a record
// passed through this function has all nine slots replaced.
void hpring_sse2_forms(hpring_funcs& f) {
  f.ring[0] = &hpring;
  f.ring[1] = &hpringbr;
  f.ring[2] = &hpringb;
  f.ring[3] = &hpringbl;
  f.ring[4] = &hpringr;
  f.ring[5] = &hpringl;
  f.ring[6] = &hpringtr;
  f.ring[7] = &hpringt;
  f.ring[8] = &hpringtl;
}

}  // namespace ostrel
