// The plain C++ forms of the 8x8 transforms: the reference every instruction-set form must match.
//
// The arithmetic is spelt out as the vector forms do it: 16-bit adds and shifts wrap, the inverse
// column stage saturates every add and subtract, the row sums are 32-bit and wrap. For the inputs
// the coders give no value wraps or saturates except where noted, and the steps read as plain
// integer arithmetic.
#include "kernels/transform.h"

#include "kernels/transform_consts.h"

#include <algorithm>

namespace ostrel {

namespace {

using namespace dctconst;

// 16-bit lane operations.
int16_t wrap16(int32_t a) { return static_cast<int16_t>(a); }  // modulo 2^16
int16_t sat16(int32_t a) { return static_cast<int16_t>(std::clamp(a, -32768, 32767)); }
int16_t add(int16_t a, int16_t b) { return wrap16(a + b); }
int16_t sub(int16_t a, int16_t b) { return wrap16(a - b); }
int16_t adds(int16_t a, int16_t b) { return sat16(a + b); }
int16_t subs(int16_t a, int16_t b) { return sat16(a - b); }
int16_t mulhi(int16_t a, int16_t c) { return static_cast<int16_t>((a * c) >> 16); }  // floor(a c / 65536)
int16_t shl(int16_t a, int n) { return wrap16(a * (1 << n)); }

// A 32-bit sum of 16 x 16-bit products, modulo 2^32.
int32_t dot4(const int16_t* w, const int16_t* v) {
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<uint32_t>(w[i] * v[i]);
  return static_cast<int32_t>(sum);
}

// Forward column stage on one column: x[0..7] rows in, y[0..7] rows out.
void fdctcol(const int16_t x[8], int16_t y[8]) {
  int16_t s07 = add(x[0], x[7]), d07 = sub(x[0], x[7]);
  int16_t s16 = add(x[1], x[6]), d16 = sub(x[1], x[6]);
  int16_t s25 = add(x[2], x[5]), d25 = sub(x[2], x[5]);
  int16_t s34 = add(x[3], x[4]), d34 = sub(x[3], x[4]);

  int16_t e0 = sub(s07, s34), e1 = sub(s16, s25);
  int16_t a0 = add(s07, s34), a1 = add(s16, s25);

  a0 = shl(a0, 3), a1 = shl(a1, 3), e0 = shl(e0, 3), e1 = shl(e1, 3);
  d07 = shl(d07, 3), d34 = shl(d34, 3);
  d16 = shl(d16, 4), d25 = shl(d25, 4);

  y[0] = add(a0, a1);
  y[4] = sub(a0, a1);
  y[2] = add(mulhi(e1, tg2), e0) | 1;
  y[6] = sub(mulhi(e0, tg2), e1) | 1;

  int16_t b = mulhi(add(d16, d25), c4) | 1;
  int16_t c = mulhi(sub(d16, d25), c4);
  int16_t m0 = sub(d07, b), q0 = add(d07, b);
  int16_t m3 = sub(d34, c), q3 = add(d34, c);

  y[1] = add(q0, mulhi(q3, tg1));
  y[7] = sub(mulhi(q0, tg1), q3);
  y[3] = sub(m0, add(m3, mulhi(m3, tg3)));
  y[5] = add(m3, add(m0, mulhi(m0, tg3)));
}

// Forward row stage on row r, in place.
void fdctrow(int16_t x[8], int r) {
  int16_t s[4], d[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = add(x[i], x[7 - i]);
    d[i] = sub(x[i], x[7 - i]);
  }
  for (int u = 0; u < 8; ++u) {
    int32_t xu = dot4(weights[r][u].data(), u % 2 ? d : s);
    x[u] = static_cast<int16_t>(adds(sat16(xu >> 16), fwdround[r].v[u]) >> 4);
  }
}

// Inverse row stage on row r, in place.
void idctrow(int16_t x[8], int r) {
  int16_t xe[4] = {x[0], x[2], x[4], x[6]};
  int16_t xo[4] = {x[1], x[3], x[5], x[7]};
  int16_t out[8];
  for (int j = 0; j < 4; ++j) {
    int16_t we[4] = {weights[r][0][j], weights[r][2][j], weights[r][4][j], weights[r][6][j]};
    int16_t wo[4] = {weights[r][1][j], weights[r][3][j], weights[r][5][j], weights[r][7][j]};
    uint32_t a = static_cast<uint32_t>(dot4(we, xe)) + static_cast<uint32_t>(invround[r]);
    uint32_t b = static_cast<uint32_t>(dot4(wo, xo));
    out[j] = sat16(static_cast<int32_t>(a + b) >> 11);
    out[7 - j] = sat16(static_cast<int32_t>(a - b) >> 11);
  }
  std::copy(out, out + 8, x);
}

// Inverse column stage on one column: y[0..7] rows in, z[0..7] rows out. Every add and subtract
// saturates, in the grouping written.
void idctcol(const int16_t y[8], int16_t z[8]) {
  int16_t t = subs(adds(mulhi(y[3], tg3), y[3]), y[5]);
  int16_t u = adds(adds(mulhi(y[5], tg3), y[5]), y[3]);
  int16_t v = adds(mulhi(y[7], tg1), y[1]);
  int16_t w = subs(mulhi(y[1], tg1), y[7]);

  int16_t b0 = adds(u, v), b3 = subs(w, t);
  int16_t p = subs(v, u), s = adds(t, w);
  int16_t h1 = mulhi(adds(s, p), c4), h2 = mulhi(subs(p, s), c4);
  int16_t b1 = adds(h1, h1), b2 = adds(h2, h2);

  int16_t e = adds(mulhi(y[6], tg2), y[2]);
  int16_t f = subs(mulhi(y[2], tg2), y[6]);
  int16_t g = subs(y[0], y[4]);
  int16_t h = adds(adds(y[4], y[4]), g);

  int16_t gm = subs(g, f), hm = subs(h, e);
  int16_t gp = adds(adds(f, f), gm), hp = adds(adds(e, e), hm);

  int16_t z6 = subs(gp, b1), z5 = subs(gm, b2);
  z[6] = z6;
  z[5] = z5;
  z[1] = adds(adds(b1, b1), z6);
  z[2] = adds(adds(b2, b2), z5);
  z[0] = adds(b0, hp);
  z[7] = subs(hp, b0);
  z[3] = adds(b3, hm);
  z[4] = subs(hm, b3);
  for (int k = 0; k < 8; ++k) z[k] = static_cast<int16_t>(z[k] >> 6);
}

}  // namespace

void fdct8ref(const int16_t* in, int16_t* out) {
  int16_t m[64];
  for (int col = 0; col < 8; ++col) {
    int16_t x[8], y[8];
    for (int row = 0; row < 8; ++row) x[row] = in[8 * row + col];
    fdctcol(x, y);
    for (int row = 0; row < 8; ++row) m[8 * row + col] = y[row];
  }
  for (int r = 0; r < 8; ++r) fdctrow(m + 8 * r, r);
  std::copy(m, m + 64, out);
}

void idct8ref(const int16_t* in, int16_t* out) {
  int16_t m[64];
  std::copy(in, in + 64, m);
  for (int r = 0; r < 8; ++r) idctrow(m + 8 * r, r);
  for (int col = 0; col < 8; ++col) {
    int16_t y[8], z[8];
    for (int row = 0; row < 8; ++row) y[row] = m[8 * row + col];
    idctcol(y, z);
    for (int row = 0; row < 8; ++row) out[8 * row + col] = z[row];
  }
}

}  // namespace ostrel
