// Shared pieces of the script server's clips: frames by pixel type, colours, plane copies and
// the libswscale conversion.
#pragma once

#include <cstdint>
#include <string>

#include "framesource/servers/script/scriptapi.h"

struct AVFrame;

struct SwsContext;

namespace ostrel::script {

// A clip that keeps its description.
class clipbase : public IClip {
 public:
  const VideoInfo& GetVideoInfo() override { return vi_; }

 protected:
  int clampframe(int n) const { return n < 0 ? 0 : n >= vi_.frames ? vi_.frames - 1 : n; }
  VideoInfo vi_;
};

bool isyuv420(int32_t pixeltype);
// A frame of the clip's size and pixel type, in a pooled block (not cleared).
PVideoFrame newframe(const VideoInfo& vi);
// A decoded picture of the clip's own pixel format as a frame of the clip's size, its top-left
// corner at (left, top) of the picture (luma samples): the picture itself, held by the frame,
// when its rows are laid out as frames' rows are; else a copy of them.
PVideoFrame framefrom(const AVFrame* picture, const VideoInfo& vi, int left = 0, int top = 0);
// "YV12", "I420", "YUY2", "RGB32" (any case) as a pixel type; 0 for any other name.
int32_t pixeltypeof(const std::string& name);
// The largest picture width and height a clip may have.
inline constexpr int maxpicture = 8192;
// Checks the size against the pixel type's subsampling; throws scripterror naming `who`.
void checksize(const std::string& who, const VideoInfo& vi);

struct yuvcolour {
  uint8_t y, u, v;
};
// An $RRGGBB colour in limited-range BT.601 Y'CbCr.
yuvcolour rgbtoyuv(uint32_t rgb);

// Paints x0..x1-1, y0..y1-1 (luma coordinates) of a frame in one colour; for RGB32 the colour is
// given as $RRGGBB in `rgb`.
void fillrect(VideoFrame& f, const VideoInfo& vi, int x0, int y0, int x1, int y1, yuvcolour c,
              uint32_t rgb);

// Copies rows of `rowbytes` bytes between pitched buffers.
void copyrows(uint8_t* dst, int dstpitch, const uint8_t* src, int srcpitch, int rowbytes,
              int rows);

// Converts (and scales) a frame with libswscale. `flags` are SWS_* flags. `sws` is the caller's
// context, kept from frame to frame: set up on the first call, reused while the sizes, formats
// and flags stay the same; the caller frees it with sws_freeContext.
PVideoFrame swsconvert(const VideoFrame& src, const VideoInfo& sv, const VideoInfo& dv, int flags,
                       SwsContext*& sws);

// The AV_PIX_FMT_* value of a pixel type.
int avformatof(int32_t pixeltype);

// A frame rate as a fraction: the NTSC rates exactly, else to 1/1000.
void ratefrom(double fps, uint32_t& num, uint32_t& den);

}  // namespace ostrel::script
