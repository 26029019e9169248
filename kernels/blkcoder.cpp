// The block-coder table and the named coders of levels 2 and above.
#include <algorithm>

#include "kernels/blkcoder_forms.h"
#include "kernels/leveltable.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

std::array<blkcoder_funcs, kernel_levels> maketables() {
  blkcoder_funcs ref{};
  blkcoder_ref_forms(ref);
  // SSE3 brings nothing to the coders (their rows are 8-byte or aligned 16-byte loads).
  return buildlevels<blkcoder_funcs>(ref, {&blkcoder_mmx_forms, &blkcoder_sse2_forms, nullptr, &blkcoder_ssse3_forms});
}

// The SSE2 or SSSE3 forms by the level in force (the MMX forms are the callers' choice at level 1).
const blkcoder_funcs& wideforms() { return blkcoder_table(std::max(simdconf().level, 2)); }

}  // namespace

const blkcoder_funcs& blkcoder_table(int level) {
  static const std::array<blkcoder_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

void blkintra(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w, const qtable* r,
              int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work) {
  wideforms().intra(src, x, y, stride, levels, w, r, q, dcprec, target, mode, field, work);
}

void blknonintra(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                 const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target, int mode,
                 int field, blkwork* work) {
  wideforms().nonintra(resid, pred, x, y, stride, levels, w, r, q, cbpbit, cbp, target, mode, field, work);
}

}  // namespace ostrel
