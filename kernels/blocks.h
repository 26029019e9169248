// The records that pass between the picture coders and the kernels.
#pragma once

#include <cstdint>

namespace ostrel {

// Compact pixel blocks: rows back to back (row pitch = block width), 16-byte aligned.
struct alignas(16) cblk16 { uint8_t px[256]; };    // 16 x 16
struct alignas(16) cblk8 { uint8_t px[64]; };      // 8 x 8
struct alignas(16) cblk8x16 { uint8_t px[128]; };  // 8 wide, 16 high

// 64 coefficients or quantised levels of one 8x8 block, raster order: index 8 * v + u.
struct alignas(16) coefblk { int16_t c[64]; };

// The block coders' work area, owned by the calling macroblock coder (one per thread).
struct alignas(16) blkwork {
  int16_t scratch[2][64];  // transform scratch: input, intermediate and output rows
  int16_t rounding[8];     // the intra coder's rounding vector
  int16_t dzintra[8];      // intra dead-zone threshold, all eight equal
  int16_t dzinter[8];      // non-intra dead-zone threshold, all eight equal
};

// A quantiser weight table (values 8..255, raster order) and its reciprocals floor(65535 / W).
struct alignas(16) qtable { uint16_t w[64]; };

}  // namespace ostrel
