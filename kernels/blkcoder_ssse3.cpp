// SSSE3 forms of the block coders (levels 4 to 6): the word absolute value and sign transfer.
#include <tmmintrin.h>

#include "kernels/blkcoder_forms.h"
#include "kernels/blkcoder_simd.h"

namespace ostrel {
namespace {

struct ssse3sign {
  static __m128i abs(__m128i f) { return _mm_abs_epi16(f); }
  static __m128i sign(__m128i t, __m128i f) { return _mm_sign_epi16(t, f); }
};

void intraform(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w, const qtable* r,
               int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work) {
  intrasse<ssse3sign>(src, x, y, stride, levels, w, r, q, dcprec, target, mode, field, work);
}

void nonintraform(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                  const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target, int mode,
                  int field, blkwork* work) {
  nonintrasse<ssse3sign>(resid, pred, x, y, stride, levels, w, r, q, cbpbit, cbp, target, mode, field, work);
}

}  // namespace

void blkcoder_ssse3_forms(blkcoder_funcs& f) {
  f.intra = &intraform;
  f.nonintra = &nonintraform;
}

}  // namespace ostrel
