// The line loops of the two YUY2 to 4:2:0 conversions over a vector policy P, shared by the MMX,
// SSE2 and SSSE3 files. P gives line8 (eight pixels of a line: Y stored, chroma returned), avg,
// dec (minus one, staying at 0), putuv (four U and four V samples stored) and done. Internal
// linkage, see x86_ops.h.
#pragma once

#include <cstdint>

#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// Chroma rows k: the rounded-up average of lines 2k and 2k + 1.
template <class P>
inline void yuy2to420rows(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  for (int k = 0; k < h / 2; ++k) {
    const uint8_t* l0 = in + 2 * w * (2 * k);
    for (int j = 0; j < w; j += 8) {
      const auto c0 = P::line8(l0 + 2 * j, y + w * (2 * k) + j);
      const auto c1 = P::line8(l0 + 2 * w + 2 * j, y + w * (2 * k + 1) + j);
      P::putuv(P::avg(c0, c1), u + cw * k + j / 2, v + cw * k + j / 2);
    }
  }
  P::done();
}

// Per group of four lines L0..L3 the chroma rows (3 L0 + L2 + 1) >> 2 (top field) and
// (3 L3 + L1 + 1) >> 2 (bottom field), each as avg(near, max(avg(near, far) - 1, 0)), which
// equals the three-quarter formula for every pair of 8-bit values.
template <class P>
inline void yuy2to420irows(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  auto quarter = [](auto near, auto far) { return P::avg(near, P::dec(P::avg(near, far))); };
  for (int g = 0; g < h / 4; ++g) {
    const uint8_t* l0 = in + 2 * w * (4 * g);
    for (int j = 0; j < w; j += 8) {
      decltype(P::line8(in, y)) c[4];
      for (int i = 0; i < 4; ++i) c[i] = P::line8(l0 + 2 * w * i + 2 * j, y + w * (4 * g + i) + j);
      P::putuv(quarter(c[0], c[2]), u + cw * (2 * g) + j / 2, v + cw * (2 * g) + j / 2);
      P::putuv(quarter(c[3], c[1]), u + cw * (2 * g + 1) + j / 2, v + cw * (2 * g + 1) + j / 2);
    }
  }
  P::done();
}

}  // namespace
}  // namespace ostrel
