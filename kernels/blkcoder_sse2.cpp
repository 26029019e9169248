// SSE2 forms of the block coders (levels 2 and 3): word signs by sign mask, exclusive or and
// subtraction.
#include "kernels/blkcoder_forms.h"
#include "kernels/blkcoder_simd.h"

namespace ostrel {
namespace {

void intraform(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w, const qtable* r,
               int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work) {
  intrasse<masksign>(src, x, y, stride, levels, w, r, q, dcprec, target, mode, field, work);
}

void nonintraform(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                  const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target, int mode,
                  int field, blkwork* work) {
  nonintrasse<masksign>(resid, pred, x, y, stride, levels, w, r, q, cbpbit, cbp, target, mode, field, work);
}

}  // namespace

void blkcoder_sse2_forms(blkcoder_funcs& f) {
  f.intra = &intraform;
  f.nonintra = &nonintraform;
}

}  // namespace ostrel
