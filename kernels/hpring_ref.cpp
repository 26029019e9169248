// Plain C++ reference forms of the half-pel rings: each evaluated entry summed sample by sample
// from the formulas, reading only the window samples that entry needs.
#include <cstdlib>
#include <utility>

#include "kernels/hpring_forms.h"
#include "kernels/ring_common.h"

namespace ostrel {
namespace {

template <int Cls>
void refring(const uint8_t* base, int x0, int y0, int stride, const cblk16* cur, int32_t* out, hpwork*) {
  constexpr ringedges e = edgesofclass[Cls];
  for (int k = 0; k < 9; ++k) {
    if (!ringevaluates(k, e)) {
      out[k] = hpunset;
      continue;
    }
    int s = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        s += std::abs(ringref::sample(base, x0, y0, stride, ringlowered(e), k, r, c) - cur->px[16 * r + c]);
    out[k] = s;
  }
}

template <int... C>
void fill(hpring_funcs& f, std::integer_sequence<int, C...>) {
  ((f.ring[C] = &refring<C>), ...);
}

}  // namespace

void hpring_ref_forms(hpring_funcs& f) { fill(f, std::make_integer_sequence<int, 9>{}); }

}  // namespace ostrel
