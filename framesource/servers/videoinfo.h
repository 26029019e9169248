// The video description that both frame servers hand across their boundary: six 32-bit fields in
// this order. The script server's clips and the project decoder's open call return it alike.
#pragma once

#include <cstdint>

namespace ostrel {

struct VideoInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t fpsnum = 0;  // frame rate numerator
  uint32_t fpsden = 0;  // frame rate denominator
  int32_t frames = 0;   // frame count
  int32_t pixeltype = 0;
};
static_assert(sizeof(VideoInfo) == 24);

// Pixel types. The bits: 0x80000000 planar, 0x40000000 interleaved, 0x20000000 YUV,
// 0x10000000 RGB; the low bits tell the layout.
inline constexpr int32_t pixel_yv12 = static_cast<int32_t>(0xA0000008u);   // planar 4:2:0, V first
inline constexpr int32_t pixel_i420 = static_cast<int32_t>(0xA0000010u);   // planar 4:2:0, U first
inline constexpr int32_t pixel_yuy2 = static_cast<int32_t>(0x60000004u);   // packed 4:2:2 Y U Y V
inline constexpr int32_t pixel_rgb32 = static_cast<int32_t>(0x50000002u);  // packed B G R A

}  // namespace ostrel
