// The half-pel ring predictions written out plainly, for the ring checkers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "kernels/blocks.h"

namespace ostrel::test {

// The diagonal sample from the horizontal samples above (up) and below (down): the full ring
// lowers the upper one by one (not below 0) before the rounded-up average.
inline int ringdiag(int up, int down, bool lowered) {
  if (lowered && up > 0) --up;
  return (up + down + 1) / 2;
}

// Prediction k (0..8, ring result order) at (r, c) for the block at (x, y) of plane p.
inline int ringpred(const uint8_t* p, int stride, int x, int y, bool lowered, int k, int r, int c) {
  auto s = [&](int line, int col) { return int{p[(y + line) * stride + x + col]}; };
  auto h = [&](int line, int col) { return (s(line, col) + s(line, col + 1) + 1) / 2; };
  auto v = [&](int line, int col) { return (s(line, col) + s(line + 1, col) + 1) / 2; };
  switch (k) {
    case 0: return ringdiag(h(r - 1, c - 1), h(r, c - 1), lowered);
    case 1: return v(r - 1, c);
    case 2: return ringdiag(h(r - 1, c), h(r, c), lowered);
    case 3: return h(r, c - 1);
    case 4: return h(r, c);
    case 5: return ringdiag(h(r, c - 1), h(r + 1, c - 1), lowered);
    case 6: return v(r, c);
    case 7: return ringdiag(h(r, c), h(r + 1, c), lowered);
    default: return s(r, c);
  }
}

// All nine SADs of the block at (x, y) (the plane must hold the whole 18 x 18 window).
inline std::array<int32_t, 9> ringsads(const uint8_t* p, int stride, int x, int y, const cblk16& cur,
                                       bool lowered) {
  std::array<int32_t, 9> out{};
  for (int k = 0; k < 9; ++k)
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        out[k] += std::abs(ringpred(p, stride, x, y, lowered, k, r, c) - cur.px[16 * r + c]);
  return out;
}

}  // namespace ostrel::test
