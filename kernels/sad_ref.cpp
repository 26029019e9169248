// Plain C++ reference forms of the search SADs.
#include <cstddef>
#include <cstdlib>

#include "kernels/sad_forms.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

int sad16form(const uint8_t* ref, int x, int y, const cblk16* cur) {
  // The stride comes from simdconf(), so setframesize must already have run; x and y are not
  // checked.
  const int stride = simdconf().lumawidth;
  const uint8_t* p = ref + (static_cast<ptrdiff_t>(y) * stride + x);
  int s = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) s += std::abs(p[r * stride + c] - cur->px[16 * r + c]);
  return s;
}

int sadbi16form(const cblk16* p1, const cblk16* p2, const cblk16* cur) {
  int s = 0;
  // The average rounds halves up, as the SIMD byte averages do: 3 and 4 give (3 + 4 + 1) >> 1 = 4.
  for (int i = 0; i < 256; ++i) s += std::abs(((p1->px[i] + p2->px[i] + 1) >> 1) - cur->px[i]);
  return s;
}

}  // namespace

void sad_ref_forms(sad_funcs& f) {
  f.sad16 = &sad16form;
  f.sadbi16 = &sadbi16form;
}

}  // namespace ostrel
