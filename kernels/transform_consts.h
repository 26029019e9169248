// The fixed-point constants of the 8x8 forward and inverse transforms, shared by every form.
//
// All tables are built at compile time, so no code from here runs in any translation unit; the
// instruction-set units can include it without exposing one unit's code to another.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel::dctconst {

// Column stages: signed multiply-high constants.
inline constexpr int16_t tg1 = 13036;   // tan(pi/16) * 65536
inline constexpr int16_t tg2 = 27146;   // tan(2pi/16) * 65536
inline constexpr int16_t tg3 = -21746;  // tan(3pi/16) * 65536 - 65536: mulhi(a, tg3) + a ~ a tan(3pi/16)
inline constexpr int16_t c4 = 23170;    // cos(pi/4) * 32768, rounded down

// Row stages: the magnitudes K1..K7 of the four row classes (rows 0 and 4, 1 and 7, 2 and 6,
// 3 and 5); K[k] = 16384 * s(r) * sqrt(2) * cos(k pi / 16), s(r) = sqrt(2) * cos(m pi / 16) with m
// = 4, 1, 2, 3 by class. Index 0 is unused (the u = 0 weights take K4).
inline constexpr int16_t kmag[4][8] = {
    {0, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {0, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {0, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {0, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
};

consteval int rowclass(int r) {
  constexpr int cls[8] = {0, 1, 2, 3, 0, 3, 2, 1};
  return cls[r];
}

// w(r, u, x): the weight of position x for frequency u in row r, 16384 * s(r) * g(u, x) rounded,
// with g(0, x) = 1 and g(u, x) = sqrt(2) * cos((2x + 1) u pi / 16). The cosine's angle is folded
// into 0..pi/2 to pick the magnitude and the sign; g(0, x) equals sqrt(2) cos(4 pi / 16).
consteval int16_t weightof(int r, int u, int x) {
  if (u == 0) return kmag[rowclass(r)][4];
  int k = (2 * x + 1) * u % 32;  // angle in units of pi / 16, taken modulo 2 pi
  if (k > 16) k = 32 - k;        // cos(2pi - a) = cos(a)
  int sign = 1;
  if (k > 8) {                   // cos(pi - a) = -cos(a)
    k = 16 - k;
    sign = -1;
  }
  return static_cast<int16_t>(sign * kmag[rowclass(r)][k]);
}

using weighttab = std::array<std::array<std::array<int16_t, 8>, 8>, 8>;  // [r][u][x]

consteval weighttab makeweights() {
  weighttab w{};
  for (int r = 0; r < 8; ++r)
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) w[r][u][x] = weightof(r, u, x);
  return w;
}

inline constexpr weighttab weights = makeweights();

// Eight 16-bit values, aligned for one vector load.
struct alignas(16) row8 {
  int16_t v[8];
};

// Forward output rounders, [r].v[u]: added to the 16-bit row sums before the final shift by 4.
consteval std::array<row8, 8> makefwdround() {
  std::array<row8, 8> t{};
  for (auto& row : t)
    for (auto& v : row.v) v = 8;
  t[0].v[0] = t[0].v[4] = t[4].v[0] = t[4].v[4] = 6;
  t[1].v[0] = 10;
  return t;
}

inline constexpr std::array<row8, 8> fwdround = makefwdround();

// Inverse row rounders, one per row, added to the even half before the shift by 11. Row 0's is
// 65535, one less than a half at that scale: a lone DC of 4 must give zeros, not ones.
inline constexpr int32_t invround[8] = {65535, 3612, 2271, 1203, 1023, 102, 398, 469};

// The row weights in the order the multiply-add forms consume them, 32 per row and stage.
// Forward: even frequencies pair with the sums s0..s3, odd ones with the differences d0..d3;
//   fwdeven[r] = w(r,0,0) w(r,0,1) w(r,2,0) w(r,2,1) w(r,4,0) w(r,4,1) w(r,6,0) w(r,6,1) |
//                the same for positions 2 and 3; fwdodd[r] likewise for u = 1, 3, 5, 7.
// Inverse: output pair j takes (X0, X2) and (X4, X6) for its even part, (X1, X3) and (X5, X7) for
//   its odd part; inveven[r] = w(r,0,j) w(r,2,j) for j = 0..3 | w(r,4,j) w(r,6,j) for j = 0..3,
//   invodd[r] likewise for u = 1, 3 | 5, 7.
struct alignas(16) rowtab {
  int16_t w[16];
};
using rowtabs = std::array<rowtab, 8>;

consteval rowtabs makefwd(int ufirst) {
  rowtabs t{};
  for (int r = 0; r < 8; ++r)
    for (int half = 0; half < 2; ++half)  // positions 0, 1 then 2, 3
      for (int k = 0; k < 4; ++k)         // u = ufirst + 2k
        for (int p = 0; p < 2; ++p)
          t[r].w[8 * half + 2 * k + p] = weights[r][ufirst + 2 * k][2 * half + p];
  return t;
}

consteval rowtabs makeinv(int ufirst) {
  rowtabs t{};
  for (int r = 0; r < 8; ++r)
    for (int half = 0; half < 2; ++half)  // frequencies ufirst, ufirst + 2 then ufirst + 4, ufirst + 6
      for (int j = 0; j < 4; ++j)
        for (int p = 0; p < 2; ++p)
          t[r].w[8 * half + 2 * j + p] = weights[r][ufirst + 4 * half + 2 * p][j];
  return t;
}

inline constexpr rowtabs fwdeven = makefwd(0);
inline constexpr rowtabs fwdodd = makefwd(1);
inline constexpr rowtabs inveven = makeinv(0);
inline constexpr rowtabs invodd = makeinv(1);

}  // namespace ostrel::dctconst
