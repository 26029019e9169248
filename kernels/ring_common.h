// What the nine ring kinds share: the borders each edge class touches, the entries it evaluates,
// and the sample formulas of the plain forms.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostrel {

// The picture borders a block of an edge class touches; a ring reads no window row or column on
// a touched side (top: row 0, bottom: row 17, left: column 0, right: column 17).
struct ringedges {
  bool top, bottom, left, right;
};

inline constexpr ringedges edgesofclass[9] = {
    {false, false, false, false},  // 0 hpring: interior
    {true, false, true, false},    // 1 hpringbr: top-left corner
    {true, false, false, false},   // 2 hpringb: top edge
    {true, false, false, true},    // 3 hpringbl: top-right corner
    {false, false, true, false},   // 4 hpringr: left edge
    {false, false, false, true},   // 5 hpringl: right edge
    {false, true, true, false},    // 6 hpringtr: bottom-left corner
    {false, true, false, false},   // 7 hpringt: bottom edge
    {false, true, false, true},    // 8 hpringtl: bottom-right corner
};

// Whether a ring with the given touched borders evaluates result k.
constexpr bool ringevaluates(int k, ringedges e) {
  switch (k) {
    case 0: return !e.top && !e.left;      // upper left
    case 1: return !e.top;                 // above
    case 2: return !e.top && !e.right;     // upper right
    case 3: return !e.left;                // left
    case 4: return !e.right;               // right
    case 5: return !e.bottom && !e.left;   // lower left
    case 6: return !e.bottom;              // below
    case 7: return !e.bottom && !e.right;  // lower right
    default: return true;                  // centre
  }
}

// Only the full ring lowers the upper horizontal sample of its diagonals.
constexpr bool ringlowered(ringedges e) { return !e.top && !e.bottom && !e.left && !e.right; }

namespace ringref {

inline int avg(int a, int b) { return (a + b + 1) >> 1; }

// Sample (r, c) of the prediction of result k (0..8) from the window whose origin W(0, 0) is
// plane sample (x0, y0); reads only the window samples that prediction needs.
inline int sample(const uint8_t* base, int x0, int y0, int stride, bool lowered, int k, int r, int c) {
  auto w = [&](int i, int j) { return int{base[static_cast<ptrdiff_t>(y0 + i) * stride + x0 + j]}; };
  auto hl = [&](int i) { return avg(w(i, c), w(i, c + 1)); };
  auto hr = [&](int i) { return avg(w(i, c + 1), w(i, c + 2)); };
  auto vv = [&](int i) { return avg(w(i, c + 1), w(i + 1, c + 1)); };
  auto dg = [&](int up, int down) { return avg(lowered ? std::max(up - 1, 0) : up, down); };
  switch (k) {
    case 0: return dg(hl(r), hl(r + 1));
    case 1: return vv(r);
    case 2: return dg(hr(r), hr(r + 1));
    case 3: return hl(r + 1);
    case 4: return hr(r + 1);
    case 5: return dg(hl(r + 1), hl(r + 2));
    case 6: return vv(r + 1);
    case 7: return dg(hr(r + 1), hr(r + 2));
    default: return w(r + 1, c + 1);
  }
}

}  // namespace ringref
}  // namespace ostrel
