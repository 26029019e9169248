/*
 * Builds and fills the script server's frames. newframe takes an uncleared pooled block laid out
 * by VideoFrame::planesof. framefrom either wraps a decoded AVFrame without a copy, when its
 * planes already meet the frames' 64-byte layout, or copies its rows into a new frame. The other
 * functions work on frames by pixel type: YV12 and I420 have three planes with chroma halved both
 * ways, while YUY2 and RGB32 have one packed plane of 2 or 4 bytes per pixel. swsconvert hands
 * both frames' planes to libswscale, and ratefrom turns a decimal rate into a fraction.
 */
#include "framesource/servers/script/clips.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>

#include "framesource/servers/framepool.h"
#include "framesource/servers/script/lang.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ostrel::script {

bool isyuv420(int32_t pt) { return pt == pixel_yv12 || pt == pixel_i420; }

namespace {

// Bytes per sample of plane_y.
int bytesper(int32_t pt) { return pt == pixel_yuy2 ? 2 : pt == pixel_rgb32 ? 4 : 1; }

}  // namespace

PVideoFrame newframe(const VideoInfo& vi) {
  // Only 4:2:0 types get chroma planes; for packed types `crowsize` and `cheight` stay 0. Example:
  // YV12 at 720x576 has luma rows of 720 bytes by 576 rows and chroma rows of 360 bytes by 288
  // rows.
  const int rowsize = vi.width * bytesper(vi.pixeltype);
  const int crowsize = isyuv420(vi.pixeltype) ? vi.width / 2 : 0;
  const int cheight = crowsize ? vi.height / 2 : 0;
  std::shared_ptr<uint8_t> mem = poolblock(VideoFrame::bytesof(rowsize, vi.height, crowsize, cheight));
  if (!mem) throw AvisynthError("out of memory for a frame");
  const auto planes = VideoFrame::planesof(mem.get(), rowsize, vi.height, crowsize, cheight);
  // The frame holds the block, so the block goes back to the pool when the frame's last holder
  // lets go.
  return PVideoFrame(new VideoFrame(planes, std::move(mem)));
}

PVideoFrame framefrom(const AVFrame* picture, const VideoInfo& vi, int left, int top) {
  const int bpp = bytesper(vi.pixeltype);
  const int count = isyuv420(vi.pixeltype) ? 3 : 1;
  std::array<frameplane, 3> planes{};
  bool aslaid = true;
  for (int p = 0; p < count; ++p) {
    // Chroma planes (p = 1, 2) are half size both ways, so the crop offsets are halved too,
    // rounding down for an odd `left` or `top`.
    const int shift = p ? 1 : 0;
    frameplane& pl = planes[static_cast<std::size_t>(p)];
    pl.pitch = picture->linesize[p];
    // Rows are sized by the clip, not by the picture, which crops it.
    pl.rowsize = (vi.width >> shift) * bpp;
    pl.height = vi.height >> shift;
    pl.data = picture->data[p] + static_cast<std::ptrdiff_t>(top >> shift) * pl.pitch + (left >> shift) * bpp;
    // The picture is kept only when every plane has a pitch that is a multiple of 64, wider than
    // the row, and a 64-byte aligned start, as framepitch lays frames out. Example: a YV12 crop
    // with left = 32 moves the luma start by 32 bytes, which forces a copy.
    aslaid = aslaid && pl.pitch % 64 == 0 && pl.pitch > pl.rowsize &&
             reinterpret_cast<std::uintptr_t>(pl.data) % 64 == 0;
  }
  if (aslaid) {
    // av_frame_clone takes a new reference to the picture's buffers, so the frame keeps the pixels
    // while the decoder reuses its AVFrame. If the clone fails, the copy below is made instead.
    std::shared_ptr<AVFrame> held(av_frame_clone(picture), [](AVFrame* f) { av_frame_free(&f); });
    if (held) return PVideoFrame(new VideoFrame(planes, std::move(held)));
  }
  PVideoFrame f = newframe(vi);
  for (int p = 0; p < count; ++p) {
    const frameplane& pl = planes[static_cast<std::size_t>(p)];
    copyrows(f->GetWritePtr(p), f->GetPitch(p), pl.data, pl.pitch, pl.rowsize, pl.height);
  }
  return f;
}

int32_t pixeltypeof(const std::string& name) {
  std::string n = name;
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (n == "YV12") return pixel_yv12;
  if (n == "I420") return pixel_i420;
  if (n == "YUY2") return pixel_yuy2;
  if (n == "RGB32") return pixel_rgb32;
  return 0;
}

void checksize(const std::string& who, const VideoInfo& vi) {
  if (vi.width <= 0 || vi.height <= 0)
    throw scripterror{who + ": the picture would be empty"};
  if (vi.width > maxpicture || vi.height > maxpicture) throw scripterror{who + ": the picture is too large"};
  // YUY2 stores pixel pairs and 4:2:0 halves the chroma width, so both need an even width; only
  // 4:2:0 halves the height.
  if ((isyuv420(vi.pixeltype) || vi.pixeltype == pixel_yuy2) && vi.width % 2)
    throw scripterror{who + ": the width must be even for this pixel type"};
  if (isyuv420(vi.pixeltype) && vi.height % 2)
    throw scripterror{who + ": the height must be even for this pixel type"};
}

yuvcolour rgbtoyuv(uint32_t rgb) {
  // Example: $FFFFFF gives Y = 16 + 219 = 235 and U = V = 128, and $000000 gives 16, 128, 128.
  const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {clip(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
          clip(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
          clip(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

void fillrect(VideoFrame& f, const VideoInfo& vi, int x0, int y0, int x1, int y1, yuvcolour c,
              uint32_t rgb) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, vi.width);
  y1 = std::min(y1, vi.height);
  // Coordinates are clipped to the picture first, so a rectangle that is empty or wholly outside
  // paints nothing.
  if (x0 >= x1 || y0 >= y1) return;
  auto fill = [&](int p, int bx0, int by0, int bx1, int by1, uint8_t value) {
    uint8_t* base = f.GetWritePtr(p);
    for (int y = by0; y < by1; ++y)
      std::memset(base + static_cast<std::ptrdiff_t>(y) * f.GetPitch(p) + bx0, value,
                  static_cast<std::size_t>(bx1 - bx0));
  };
  if (isyuv420(vi.pixeltype)) {
    fill(plane_y, x0, y0, x1, y1, c.y);
    // Chroma covers every 2x2 block the rectangle touches, with the start rounded down and the end
    // rounded up. Example: x0 = 3 and x1 = 7 fill chroma columns 1 to 3.
    fill(plane_u, x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, c.u);
    fill(plane_v, x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, c.v);
  } else if (vi.pixeltype == pixel_yuy2) {
    uint8_t* base = f.GetWritePtr(plane_y);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * f.GetPitch(plane_y);
      // Whole Y U Y V pairs of 4 bytes are written, starting at the even pixel at or before `x0`.
      // A pair is written even when only its first pixel lies inside, so an odd `x0` or `x1`
      // widens the fill by one pixel.
      for (int x = x0 / 2 * 2; x < x1; x += 2) {
        row[2 * x] = c.y;
        row[2 * x + 1] = c.u;
        row[2 * x + 2] = c.y;
        row[2 * x + 3] = c.v;
      }
    }
  } else {
    uint8_t* base = f.GetWritePtr(plane_y);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * f.GetPitch(plane_y);
      for (int x = x0; x < x1; ++x) {
        // RGB32 is stored B, G, R, A in memory, as libavutil's BGRA, with alpha set opaque.
        row[4 * x] = static_cast<uint8_t>(rgb);
        row[4 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(rgb >> 16);
        row[4 * x + 3] = 255;
      }
    }
  }
}

void copyrows(uint8_t* dst, int dstpitch, const uint8_t* src, int srcpitch, int rowbytes,
              int rows) {
  // Only `rowbytes` of each row are copied, so the padding up to either pitch is left as it is.
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstpitch,
                src + static_cast<std::ptrdiff_t>(r) * srcpitch, static_cast<std::size_t>(rowbytes));
}

int avformatof(int32_t pt) {
  if (isyuv420(pt)) return AV_PIX_FMT_YUV420P;
  if (pt == pixel_yuy2) return AV_PIX_FMT_YUYV422;
  // Every type that is neither 4:2:0 nor YUY2 maps to BGRA, the RGB32 layout.
  return AV_PIX_FMT_BGRA;
}

PVideoFrame swsconvert(const VideoFrame& src, const VideoInfo& sv, const VideoInfo& dv, int flags,
                       SwsContext*& sws) {
  // sws_getCachedContext returns the given context when nothing changed, and otherwise frees it
  // and makes a new one, which is why `sws` is reassigned on each call. SWS_ACCURATE_RND and
  // SWS_FULL_CHR_H_INT are always added to the caller's flags.
  sws = sws_getCachedContext(sws, sv.width, sv.height, static_cast<AVPixelFormat>(avformatof(sv.pixeltype)),
                             dv.width, dv.height, static_cast<AVPixelFormat>(avformatof(dv.pixeltype)),
                             flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!sws) throw AvisynthError("the conversion cannot be set up");
  PVideoFrame dst = newframe(dv);
  // libswscale uses only as many of these pointers and pitches as the format has planes.
  const uint8_t* sp[4] = {src.GetReadPtr(plane_y), src.GetReadPtr(plane_u), src.GetReadPtr(plane_v), nullptr};
  const int ss[4] = {src.GetPitch(plane_y), src.GetPitch(plane_u), src.GetPitch(plane_v), 0};
  uint8_t* dp[4] = {dst->GetWritePtr(plane_y), dst->GetWritePtr(plane_u), dst->GetWritePtr(plane_v), nullptr};
  const int ds[4] = {dst->GetPitch(plane_y), dst->GetPitch(plane_u), dst->GetPitch(plane_v), 0};
  sws_scale(sws, sp, ss, 0, sv.height, dp, ds);
  return dst;
}

void ratefrom(double fps, uint32_t& num, uint32_t& den) {
  const struct {
    double fps;
    uint32_t num, den;
  } ntsc[] = {{23.976, 24000, 1001}, {29.97, 30000, 1001}, {59.94, 60000, 1001}};
  // Rates within 0.0015 of 23.976, 29.97 or 59.94 become the exact fractions over 1001.
  for (const auto& r : ntsc)
    if (std::fabs(fps - r.fps) < 0.0015) {
      num = r.num;
      den = r.den;
      return;
    }
  // Other rates are rounded to thousandths and reduced. Example: 12.5 gives 12500/1000, whose gcd
  // of 500 makes 25/2, and 25 gives 25/1.
  const long milli = std::lround(fps * 1000);
  const long g = std::gcd(milli, 1000L);
  num = static_cast<uint32_t>(milli / g);
  den = static_cast<uint32_t>(1000 / g);
}

}  // namespace ostrel::script
