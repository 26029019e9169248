/*
 * Builds the 54-byte little-endian header of a 24-bit BMP in a caller's buffer and reads back its
 * file-length field. put16 and put32 write the little-endian fields that bmpheader fills in.
 */
#include "common/bmpimage.h"

#include <cstring>

namespace ostrel {

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

void bmpheader(int width, int height, uint8_t* bmp) {
  // Size of the pixel data: width 5 gives rows of (15 + 3) / 4 * 4 = 16 bytes, so height 2 gives
  // 32.
  const uint32_t pixels = uint32_t(bmprowbytes(width)) * uint32_t(height);
  // The clear leaves the reserved, compression and colour-count fields zero.
  std::memset(bmp, 0, bmpheadlen);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(bmp + 2, bmpheadlen + pixels);
  put32(bmp + 10, bmpheadlen);
  put32(bmp + 14, 40);
  put32(bmp + 18, static_cast<uint32_t>(width));
  put32(bmp + 22, static_cast<uint32_t>(height));
  put16(bmp + 26, 1);
  put16(bmp + 28, 24);
  put32(bmp + 34, pixels);
  put32(bmp + 38, 2835);
  put32(bmp + 42, 2835);
}

uint32_t bmpfilesize(const uint8_t* bmp) {
  const uint8_t* p = bmp + 2;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace ostrel
