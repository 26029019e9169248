// Plain C++ reference forms of the frame operations.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "kernels/frameops_forms.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// Even lines (line & 1 == 0) add to the top-field sums at index 0 and odd lines to the
// bottom-field sums at index 1. Each field has 128 samples, so Q is at most 128 * 255^2 =
// 8,323,200, which fits in int.
void fieldstat(const uint8_t* a, const uint8_t* b, int x, int y, int32_t* out) {
  const int stride = simdconf().lumawidth;
  int s[2] = {}, d[2] = {}, q[2] = {};
  for (int line = 0; line < 16; ++line) {
    // The offset is formed in ptrdiff_t, so the product of line and stride is not computed in int.
    const ptrdiff_t o = static_cast<ptrdiff_t>(y + line) * stride + x;
    for (int c = 0; c < 16; ++c) {
      const int va = a[o + c], vb = b[o + c];
      s[line & 1] += va;
      d[line & 1] += std::abs(va - vb);
      q[line & 1] += va * va;
    }
  }
  fieldstatout(s, d, q, out);
}

int bufsad(const uint8_t* a, const uint8_t* b, int n) {
  int s = 0;
  // Only whole 256-byte groups are compared. For n = 600 that is 512 bytes; the last 88 bytes are
  // skipped.
  for (int i = 0; i < n / 256 * 256; ++i) s += std::abs(a[i] - b[i]);
  return s;
}

int mbtotal(const uint8_t* base, int x, int y) {
  const int stride = simdconf().lumawidth;
  int s = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) s += base[static_cast<ptrdiff_t>(y + r) * stride + x + c];
  return s;
}

void widen(const uint8_t* in, int16_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[i];
}

void narrow(const int16_t* in, uint8_t* out, int n) {
  // Values outside 0..255 saturate, as the packus forms do: -5 becomes 0 and 300 becomes 255.
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::clamp<int>(in[i], 0, 255));
}

// 16-bit wrapping arithmetic.
int16_t wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void dpcm(const int16_t* in, int16_t* out, int w, int h) {
  // The first four samples have no sample four to the left, so they are copied as they are.
  // Wrapping makes each residual equal to the 16-bit lane subtraction of the SIMD forms.
  for (int i = 0; i < w; ++i) out[i] = i < 4 ? in[i] : wrap(in[i] - in[i - 4]);
  for (int r = 1; r < h; ++r)
    for (int i = 0; i < w; ++i) out[r * w + i] = wrap(in[r * w + i] - in[(r - 1) * w + i]);
}

void undpcm(const int16_t* in, int16_t* out, int w, int h) {
  // Residuals are added to already restored outputs, not to inputs. Row r therefore needs row r -
  // 1 to be finished first, and in the first row out[i - 4] must already be written.
  for (int i = 0; i < w; ++i) out[i] = i < 4 ? in[i] : wrap(in[i] + out[i - 4]);
  for (int r = 1; r < h; ++r)
    for (int i = 0; i < w; ++i) out[r * w + i] = wrap(in[r * w + i] + out[(r - 1) * w + i]);
}

void to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n) {
  // Each 4-byte group Y0 U Y1 V yields two luma samples and one sample each of U and V.
  for (int p = 0; p < n / 2; ++p) {
    y[2 * p] = in[4 * p];
    u[p] = in[4 * p + 1];
    y[2 * p + 1] = in[4 * p + 2];
    v[p] = in[4 * p + 3];
  }
}

// Rounds halves up, so avg(3, 4) = 4, matching the unsigned byte average of the SIMD forms.
int avg(int a, int b) { return (a + b + 1) >> 1; }

void to420(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  for (int line = 0; line < h; ++line)
    for (int c = 0; c < w; ++c) y[w * line + c] = in[2 * w * line + 2 * c];
  // Source lines are 2 * w bytes long. Within each 4-byte pixel pair, U sits at offset 1 and V at
  // offset 3.
  for (int k = 0; k < h / 2; ++k) {
    const uint8_t* l0 = in + 2 * w * (2 * k);
    const uint8_t* l1 = l0 + 2 * w;
    for (int p = 0; p < cw; ++p) {
      u[cw * k + p] = static_cast<uint8_t>(avg(l0[4 * p + 1], l1[4 * p + 1]));
      v[cw * k + p] = static_cast<uint8_t>(avg(l0[4 * p + 3], l1[4 * p + 3]));
    }
  }
}

void to420i(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int w = simdconf().lumawidth, h = simdconf().lumaheight, cw = w / 2;
  for (int line = 0; line < h; ++line)
    for (int c = 0; c < w; ++c) y[w * line + c] = in[2 * w * line + 2 * c];
  // The near line weighs three quarters: near 100 and far 0 give (300 + 1) >> 2 = 75.
  auto quarter = [](int near, int far) { return static_cast<uint8_t>((3 * near + far + 1) >> 2); };
  for (int g = 0; g < h / 4; ++g) {
    const uint8_t* l[4];
    for (int i = 0; i < 4; ++i) l[i] = in + 2 * w * (4 * g + i);
    for (int p = 0; p < cw; ++p) {
      for (int o : {1, 3}) {
        uint8_t* plane = o == 1 ? u : v;
        plane[cw * (2 * g) + p] = quarter(l[0][4 * p + o], l[2][4 * p + o]);
        // The bottom-field chroma row takes its near sample from L3 and its far sample from L1.
        plane[cw * (2 * g + 1) + p] = quarter(l[3][4 * p + o], l[1][4 * p + o]);
      }
    }
  }
}

void ssd(const uint8_t* a, const uint8_t* b, int n, uint64_t* out) {
  // Sum (i % 16) / 2 takes byte i. For example, i = 21 gives 5 / 2 = 2.
  for (int j = 0; j < 8; ++j) out[j] = 0;
  for (int i = 0; i < n; ++i) {
    const int d = a[i] - b[i];
    out[(i % 16) / 2] += static_cast<uint64_t>(d * d);
  }
}

}  // namespace

void frameops_ref_forms(frameops_funcs& f) {
  f.mbfieldstat = &fieldstat;
  f.sadbuf = &bufsad;
  f.mbsum = &mbtotal;
  f.widen8to16 = &widen;
  f.narrow16to8 = &narrow;
  f.dpcmplane = &dpcm;
  f.undpcmplane = &undpcm;
  f.yuy2to422 = &to422;
  f.yuy2to420 = &to420;
  f.yuy2to420i = &to420i;
  f.ssdbuf = &ssd;
}

}  // namespace ostrel
