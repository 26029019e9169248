// A stand-in project decoder for the front-end's preview: every project is 64x48, 4:2:0, 25 fps,
// with 20 frames; frame n has luma n, Cb n + 100 and Cr n + 200, so a picture tells which frame it
// is. Frame 7 is damaged: the decoder gives its picture and says why. For frame 13 it has nothing.
// A project file may say otherwise in lines of its own: "FakeFrames=N" (the frame count),
// "FakeDamaged=K" (the damaged frame) and "FakeLost=K" (the frame it has nothing for).
#include <fstream>
#include <string>
#include <vector>

#include "framesource/servers/videoinfo.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int frames = 20, damagedframe = 7, lostframe = 13;
ostrel::VideoInfo info;
std::vector<unsigned char> frame;
std::string error;
bool open = false;

// The frame's planes, or null when there is no picture; `error` says why a frame is not sound.
const unsigned char* decode(int n) {
  error.clear();
  if (!open) {
    error = "no project is open";
    return nullptr;
  }
  if (n == lostframe) {
    error = "frame " + std::to_string(n) +
            " is damaged: the picture at byte 4096 of \"cut.m2v\" did not come out of the decoder";
    return nullptr;
  }
  if (n == damagedframe) {
    error = "frame " + std::to_string(n) +
            " is damaged: the decoder concealed errors in the picture at byte 2048 of \"cut.m2v\"";
  }
  const std::size_t luma = static_cast<std::size_t>(info.width) * info.height;
  frame.assign(luma, static_cast<unsigned char>(n));
  frame.insert(frame.end(), luma / 4, static_cast<unsigned char>(100 + n));
  frame.insert(frame.end(), luma / 4, static_cast<unsigned char>(200 + n));
  return frame.data();
}
}  // namespace

FAKE_EXPORT const ostrel::VideoInfo* openMPEG2Source(const char* path) {
  frames = 20;
  damagedframe = 7;
  lostframe = 13;
  std::ifstream project(path);
  for (std::string line; std::getline(project, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("FakeFrames=", 0) == 0) frames = std::stoi(line.substr(11));
    if (line.rfind("FakeLost=", 0) == 0) lostframe = std::stoi(line.substr(9));
    if (line.rfind("FakeDamaged=", 0) == 0) damagedframe = std::stoi(line.substr(12));
  }
  info = {64, 48, 25, 1, frames, ostrel::pixel_yv12};
  open = true;
  return &info;
}

FAKE_EXPORT const unsigned char* getFrame(int n) { return decode(n); }

FAKE_EXPORT int getFramePlanes(int n, const unsigned char* planes[3], int pitches[3]) {
  const unsigned char* p = decode(n);
  if (!p) return 1;
  const std::size_t luma = static_cast<std::size_t>(info.width) * info.height;
  planes[0] = p;
  planes[1] = p + luma;
  planes[2] = p + luma + luma / 4;
  pitches[0] = info.width;
  pitches[1] = pitches[2] = info.width / 2;
  return error.empty() ? 0 : 2;
}

FAKE_EXPORT void closeVideo(void) { open = false; }

FAKE_EXPORT const char* lastError(void) { return error.c_str(); }
