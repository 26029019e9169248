// The kernel entry points of motion compensation around a form's block predictor
// P::predict<W, H, Mode>(source, source stride, target, target stride), and the filling of a
// table record with them. Internal linkage, see x86_ops.h.
#pragma once

#include <utility>

#include "kernels/mc.h"
#include "kernels/simdcfg.h"
#include "kernels/x86_ops.h"

namespace ostrel {
namespace {

template <class P, int W, int H, int Mode>
void mctoplane(const uint8_t* src, int x, int y, int stride, uint8_t* dst, int tx, int ty) {
  P::template predict<W, H, Mode>(at(src, x, y, stride), stride, at(dst, tx, ty, stride), stride);
}

// Compact targets take the luma width (16 wide) or the chroma width (8 wide) as source stride.
template <class P, int W, int H, int Mode, class Blk>
void mctoblock(const uint8_t* src, int x, int y, Blk* out) {
  const int stride = W == 16 ? simdconf().lumawidth : simdconf().chromawidth;
  P::template predict<W, H, Mode>(at(src, x, y, stride), stride, out->px, W);
}

template <class P, int... M>
void mcfill16(mc_funcs& f, std::integer_sequence<int, M...>) {
  ((f.plane16[M] = &mctoplane<P, 16, 16, M>), ...);
  ((f.blk16[M] = &mctoblock<P, 16, 16, M, cblk16>), ...);
}

template <class P, int... M>
void mcfill8(mc_funcs& f, std::integer_sequence<int, M...>) {
  ((f.plane8[M] = &mctoplane<P, 8, 8, M>), ...);
  ((f.plane8x16[M] = &mctoplane<P, 8, 16, M>), ...);
  ((f.blk8[M] = &mctoblock<P, 8, 8, M, cblk8>), ...);
  ((f.blk8x16[M] = &mctoblock<P, 8, 16, M, cblk8x16>), ...);
}

inline constexpr auto mcmodes = std::make_integer_sequence<int, 4>{};

}  // namespace
}  // namespace ostrel
