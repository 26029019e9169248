// The header of a 24-bit BMP file as both programs' previews build them in memory: 54 bytes
// (file header and 40-byte info header, little-endian), rows bottom-up, three bytes a pixel
// (blue, green, red), each row padded to a multiple of 4 bytes, 2835 pixels per metre.
#pragma once

#include <cstdint>

namespace ostrel {

inline constexpr int bmpheadlen = 54;

// Bytes of one pixel row: 3 x width rounded up to a multiple of 4.
constexpr int bmprowbytes(int width) { return (3 * width + 3) / 4 * 4; }

// Writes the 54 header bytes of a width x height image at `bmp`.
void bmpheader(int width, int height, uint8_t* bmp);

// The file length that the header at `bmp` gives.
uint32_t bmpfilesize(const uint8_t* bmp);

}  // namespace ostrel
