// The plain C++ block coders and 8x8 helpers: the reference every instruction-set form must match.
//
// The quantiser is spelt out step by step in the 16-bit unsigned arithmetic of the vector forms
// (see blkcoder.h); for the coefficients a real block produces no step wraps.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "kernels/blkcoder_forms.h"
#include "kernels/simdcfg.h"
#include "kernels/transform.h"

namespace ostrel {

namespace {

constexpr int maxlevel = 2047;  // largest level magnitude

// A dequantised magnitude with the sign of its level, saturated to -2048..2047 as ISO/IEC 13818-2
// saturates every dequantised coefficient (a decoder reconstructs from exactly these values).
int16_t dequantised(int mag, int16_t level) {
  return static_cast<int16_t>(level < 0 ? -std::min(mag, 2048) : std::min(mag, 2047));
}

// Magnitude of the quantised level of coefficient f (before its sign), `rnd` 0 for non-intra.
int quantmag(int16_t f, uint16_t w, uint16_t r, int rnd, unsigned qrcp, int16_t threshold) {
  int16_t m = static_cast<int16_t>(std::abs(f));  // -32768 stays -32768, as the word forms do
  if (m <= threshold) m = 0;
  uint16_t t = static_cast<uint16_t>(32 * static_cast<uint16_t>(m) + w / 2);
  t = static_cast<uint16_t>((uint32_t{t} * r) >> 16);
  t = static_cast<uint16_t>(t + rnd);
  t = static_cast<uint16_t>((uint32_t{t} * static_cast<uint16_t>(qrcp)) >> 16);
  return std::min<int>(t, maxlevel);
}

int16_t withsign(int mag, int16_t f) {
  return static_cast<int16_t>(f < 0 ? -mag : (f == 0 ? 0 : mag));
}

// ISO/IEC 13818-2 mismatch control: when the 64 dequantised values sum to an even number, the
// last one's bit 0 is inverted.
void mismatch(int16_t (&d)[64]) {
  int sum = 0;
  for (int16_t v : d) sum += v;
  if ((sum & 1) == 0) d[63] = static_cast<int16_t>(d[63] ^ 1);
}

// Row r of a block at (x, y) of a plane: line y + r, or y + 2r for a field block.
ptrdiff_t rowoffset(int x, int y, int stride, int r, int field) {
  return x + static_cast<ptrdiff_t>(y + (field & 1 ? 2 * r : r)) * stride;
}

void putpixels(const uint8_t (&px)[64], int x, int y, int stride, uint8_t* target, int mode, int field) {
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = mode == 1 ? target + 8 * r : target + rowoffset(x, y, stride, r, field);
    std::copy(px + 8 * r, px + 8 * r + 8, row);
  }
}

int sad8form(const uint8_t* plane, int x, int y, const cblk8* blk, int field) {
  const int stride = simdconf().lumawidth;
  int s = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = plane + rowoffset(x, y, stride, r, field);
    for (int c = 0; c < 8; ++c) s += std::abs(p[c] - blk->px[8 * r + c]);
  }
  return s;
}

void store8form(uint8_t* plane, int x, int y, const cblk8* blk, int field) {
  const int stride = simdconf().lumawidth;
  for (int r = 0; r < 8; ++r)
    std::copy(blk->px + 8 * r, blk->px + 8 * r + 8, plane + rowoffset(x, y, stride, r, field));
}

int sad8ref(const uint8_t* plane, int x, int y, const cblk8* blk) { return sad8form(plane, x, y, blk, 0); }
int sad8fldref(const uint8_t* plane, int x, int y, const cblk8* blk) { return sad8form(plane, x, y, blk, 1); }
void store8ref(uint8_t* plane, int x, int y, const cblk8* blk) { store8form(plane, x, y, blk, 0); }
void store8fldref(uint8_t* plane, int x, int y, const cblk8* blk) { store8form(plane, x, y, blk, 1); }

}  // namespace

void blkintraref(const uint8_t* src, int x, int y, int stride, coefblk* levels, const qtable* w,
                 const qtable* r, int q, int dcprec, uint8_t* target, int mode, int field, blkwork* work) {
  int16_t f[64];
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) f[8 * row + c] = static_cast<int16_t>(src[rowoffset(x, y, stride, row, field) + c] - 128);
  fdct8ref(f, f);

  const int rnd = intraroundterm(q);
  const unsigned qrcp = 32768u / static_cast<unsigned>(q);
  std::fill(std::begin(work->rounding), std::end(work->rounding), static_cast<int16_t>(rnd));
  int16_t* lv = levels->c;
  for (int i = 0; i < 64; ++i) lv[i] = withsign(quantmag(f[i], w->w[i], r->w[i], rnd, qrcp, work->dzintra[i % 8]), f[i]);
  // DC: rounded half away from zero to the DC precision, no dead zone, no clamp.
  const int shift = 3 - dcprec;
  const int dc = (std::abs(int{f[0]}) + ((1 << shift) >> 1)) >> shift;
  lv[0] = static_cast<int16_t>(f[0] < 0 ? -dc : dc);

  if (mode <= 0) return;
  int16_t d[64];
  for (int i = 1; i < 64; ++i) {
    d[i] = dequantised(std::abs(int{lv[i]}) * (w->w[i] * q) / 16, lv[i]);
  }
  d[0] = static_cast<int16_t>(lv[0] * (1 << shift));
  mismatch(d);
  idct8ref(d, d);

  uint8_t px[64];
  for (int i = 0; i < 64; ++i) px[i] = static_cast<uint8_t>(std::clamp(int{d[i]}, -128, 127) + 128);
  putpixels(px, x, y, stride, target, std::min(mode, 2), field);
}

void blknonintraref(const int16_t* resid, const uint8_t* pred, int x, int y, int stride, coefblk* levels,
                    const qtable* w, const qtable* r, int q, int cbpbit, uint8_t* cbp, uint8_t* target,
                    int mode, int field, blkwork* work) {
  int16_t f[64];
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) f[8 * row + c] = resid[rowoffset(x, y, stride, row, field) + c];
  fdct8ref(f, f);

  const unsigned qrcp = 32768u / static_cast<unsigned>(q);
  int16_t* lv = levels->c;
  bool coded = false;
  for (int i = 0; i < 64; ++i) {
    lv[i] = withsign(quantmag(f[i], w->w[i], r->w[i], 0, qrcp, work->dzinter[i % 8]), f[i]);
    coded = coded || lv[i] != 0;
  }
  const unsigned bit = 1u << cbpbit;
  *cbp = static_cast<uint8_t>((*cbp & ~bit) | (coded ? bit : 0u));

  if (mode <= 0) return;
  mode = std::min(mode, 2);
  uint8_t px[64];
  if (!coded) {
    for (int row = 0; row < 8; ++row)
      for (int c = 0; c < 8; ++c) px[8 * row + c] = pred[rowoffset(x, y, stride, row, field) + c];
    putpixels(px, x, y, stride, target, mode, field);
    return;
  }
  int16_t d[64];
  for (int i = 0; i < 64; ++i) {
    d[i] = lv[i] == 0 ? int16_t{0} : dequantised((2 * std::abs(int{lv[i]}) + 1) * (w->w[i] * q) / 32, lv[i]);
  }
  mismatch(d);
  idct8ref(d, d);
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) {
      const int p = pred[rowoffset(x, y, stride, row, field) + c];
      px[8 * row + c] = static_cast<uint8_t>(std::clamp(p + d[8 * row + c], 0, 255));
    }
  putpixels(px, x, y, stride, target, mode, field);
}

void blkcoder_ref_forms(blkcoder_funcs& f) {
  f.intra = &blkintraref;
  f.nonintra = &blknonintraref;
  f.sad8 = &sad8ref;
  f.sad8fld = &sad8fldref;
  f.store8 = &store8ref;
  f.store8fld = &store8fldref;
}

}  // namespace ostrel
