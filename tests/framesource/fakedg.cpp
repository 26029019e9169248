// A stand-in project decoder for the frame source's status tests. The project path chooses the
// description: "null" opens nothing; "zeroframes", "zerowidth", "zerorate" give a zero in that
// field; "yuy2" a 4:2:2 project, "rgb" another pixel type; anything else a 4:2:0 project. All are
// 32x16 with 10 frames; getFrame(n) fills Y with n, U with 100 + n, V with 200 + n.
// Built with FAKE_NOCLOSE it lacks closeVideo.
#include <string>
#include <vector>

#include "framesource/servers/videoinfo.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ostrel::VideoInfo info;
std::vector<unsigned char> frame;
int opens = 0, closes = 0, gets = 0;
bool open = false;
}  // namespace

FAKE_EXPORT const ostrel::VideoInfo* openMPEG2Source(const char* path) {
  const std::string p = path;
  if (p.find("null") != std::string::npos) return nullptr;
  info = {32, 16, 25, 1, 10, ostrel::pixel_yv12};
  if (p.find("zeroframes") != std::string::npos) info.frames = 0;
  if (p.find("zerowidth") != std::string::npos) info.width = 0;
  if (p.find("zerorate") != std::string::npos) info.fpsden = 0;
  if (p.find("yuy2") != std::string::npos) info.pixeltype = ostrel::pixel_yuy2;
  if (p.find("rgb") != std::string::npos) info.pixeltype = ostrel::pixel_rgb32;
  ++opens;
  open = true;
  return &info;
}

FAKE_EXPORT const unsigned char* getFrame(int n) {
  ++gets;
  if (!open) return nullptr;
  const std::size_t luma = static_cast<std::size_t>(info.width) * info.height;
  const std::size_t chroma = info.pixeltype == ostrel::pixel_yuy2 ? luma / 2 : luma / 4;
  frame.assign(luma, static_cast<unsigned char>(n));
  frame.insert(frame.end(), chroma, static_cast<unsigned char>(100 + n));
  frame.insert(frame.end(), chroma, static_cast<unsigned char>(200 + n));
  return frame.data();
}

#ifndef FAKE_NOCLOSE
FAKE_EXPORT void closeVideo(void) {
  ++closes;
  open = false;
}
#endif

FAKE_EXPORT int fakedg_opens() { return opens; }
FAKE_EXPORT int fakedg_closes() { return closes; }
FAKE_EXPORT int fakedg_gets() { return gets; }
