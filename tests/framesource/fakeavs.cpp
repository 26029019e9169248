// A stand-in script server for the frame source's status tests. The script path chooses what
// "Import" does: a path containing "error" raises the server's error, "throwother" another
// exception, "notclip" gives an integer, "width0" a clip without video; any other path gives a
// 64x48 YV12 clip of 20 frames whose luma is the frame number, frame 13 failing to be fetched.
// Built with FAKE_NOENV, CreateScriptEnvironment returns no environment. Built with FAKE_V3 it is a
// server of interface version 3, from before GetWarnings: its environment's table of methods ends
// after BitBlt, and it refuses versions above 3, as such a library built from that header does.
// Built with FAKE_V1 it is a server of interface version 1, its environment of the same layout
// as version 3's, which refuses every later version: the frame source's search for the version a
// server takes goes down to its end.
#include <stdexcept>
#include <string>

#if defined(FAKE_V1) || defined(FAKE_V3)
#define FAKE_OLDLAYOUT  // the environment of the older layout, that of version 3
#endif

#ifdef FAKE_OLDLAYOUT
// Such a server was built from the header of its version, which declared the environment of
// version 3 under the interface's own name: the current header's is renamed in this file, and the
// older one declared below in its place, so that the object handed over is of the type its caller
// holds it as.
#define IScriptEnvironment IScriptEnvironmentV4
#endif
#include "framesource/servers/script/scriptapi.h"
#ifdef FAKE_OLDLAYOUT
#undef IScriptEnvironment
namespace ostrel {
// The environment's interface as version 3 declared it: the same methods in the same order, and
// nothing after BitBlt.
class IScriptEnvironment {
 public:
  virtual ~IScriptEnvironment() = default;
  virtual int SetMemoryMax(int mb) = 0;
  virtual AVSValue Invoke(const char* name, const AVSValue args, const char* const* argnames) = 0;
  virtual void BitBlt(uint8_t* dst, int dp, const uint8_t* src, int sp, int row, int h) = 0;
};
}  // namespace ostrel
#endif

namespace {
// The environment of the current header, which the stand-in implements whatever it hands over.
#ifdef FAKE_OLDLAYOUT
using currentenv = ostrel::IScriptEnvironmentV4;
#else
using currentenv = ostrel::IScriptEnvironment;
#endif
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> liveframes{0};
std::atomic<int> memset_{-1000};

class countedframe : public ostrel::VideoFrame {
 public:
  countedframe(int w, int h) : VideoFrame(w, h, w / 2, h / 2) { ++liveframes; }
  ~countedframe() override { --liveframes; }
};

class fakeclip : public ostrel::IClip {
 public:
  explicit fakeclip(int width) {
    vi_.width = width;
    vi_.height = 48;
    vi_.fpsnum = 30000;
    vi_.fpsden = 1001;
    vi_.frames = 20;
    vi_.pixeltype = ostrel::pixel_yv12;
  }
  const ostrel::VideoInfo& GetVideoInfo() override { return vi_; }
  ostrel::PVideoFrame GetFrame(int n, currentenv*) override {
    if (n == 13) throw ostrel::AvisynthError("frame 13 is damaged");
    ostrel::PVideoFrame f(new countedframe(vi_.width, vi_.height));
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < f->GetHeight(p); ++r)
        for (int x = 0; x < f->GetRowSize(p); ++x)
          f->GetWritePtr(p)[r * f->GetPitch(p) + x] = static_cast<uint8_t>(n + 100 * p);
    return f;
  }

 private:
  ostrel::VideoInfo vi_;
};

class fakeenv : public currentenv {
 public:
  int SetMemoryMax(int mb) override {
    memset_ = mb;
    return 777;
  }
  ostrel::AVSValue Invoke(const char* name, const ostrel::AVSValue args, const char* const*) override {
    if (std::string(name) != "Import") throw ostrel::AvisynthError("no such function");
    const std::string path = args[0].AsString();
    if (path.find("error") != std::string::npos)
      throw ostrel::AvisynthError("Script error: fake failure in " + path + std::string(600, '.'));
    if (path.find("throwother") != std::string::npos) throw std::runtime_error("other failure");
    if (path.find("notclip") != std::string::npos) return ostrel::AVSValue(42);
    return ostrel::AVSValue(
        ostrel::PClip(new fakeclip(path.find("width0") != std::string::npos ? 0 : 64)));
  }
  void BitBlt(uint8_t* dst, int dp, const uint8_t* src, int sp, int row, int h) override {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < row; ++x) dst[r * dp + x] = src[r * sp + x];
  }
};

}  // namespace

#ifdef FAKE_OLDLAYOUT
namespace {

class fakeenvv3 final : public ostrel::IScriptEnvironment {
 public:
  int SetMemoryMax(int mb) override { return env_.SetMemoryMax(mb); }
  ostrel::AVSValue Invoke(const char* name, const ostrel::AVSValue args, const char* const* n) override {
    return env_.Invoke(name, args, n);
  }
  void BitBlt(uint8_t* dst, int dp, const uint8_t* src, int sp, int row, int h) override {
    env_.BitBlt(dst, dp, src, sp, row, h);
  }

 private:
  fakeenv env_;
};

}  // namespace
#endif

FAKE_EXPORT ostrel::IScriptEnvironment* CreateScriptEnvironment(int version) {
#if defined(FAKE_NOENV)
  (void)version;
  return nullptr;
#elif defined(FAKE_V1)
  if (version != 1) return nullptr;
  return new fakeenvv3;
#elif defined(FAKE_V3)
  if (version < 1 || version > 3) return nullptr;
  // What such a library hands over: an object of the older layout, which the caller takes for
  // the interface of its own header.
  return new fakeenvv3;
#else
  if (version < 1 || version > ostrel::script_interface) return nullptr;
  return new fakeenv;
#endif
}

FAKE_EXPORT int fakeavs_liveframes() { return liveframes; }
FAKE_EXPORT int fakeavs_memoryset() { return memset_; }
