#include "framesource/framesrc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "framesource/servers/dgapi.h"
#include "framesource/servers/script/scriptapi.h"
#include "platform/dynlib.h"
#include "platform/openfiles.h"

namespace ostrel {

namespace {

// The script server's objects. At process exit the frame, the clip and the script value are
// released (in that order) whether or not avsfree ran; the environment and the library are then
// left as they are, because the process ends anyway.
struct avsstate {
  dynlib lib;
  std::unique_ptr<IScriptEnvironment> env;
  AVSValue value{0};
  PClip clip;
  PVideoFrame frame;
  // The library's note of damaged project frames (our own library has it), and the last one taken
  // (or the server's message for the last frame it could not make).
  const char* (*takedamage)(void) = nullptr;
  std::string damage;
  // What the imported script's sources lack that does not keep them from being served.
  std::vector<std::string> warnings;
  int version = 0;  // the interface version the environment was created with
  // After an init refused: the version asked for, and the earlier one the server accepts (0: none).
  int asked = 0, earlier = 0;
  // After a load refused for want of descriptors: the library and the limit, with the numbers.
  std::string unloaded;

  ~avsstate() {
    frame = PVideoFrame();
    clip = PClip();
    value = AVSValue(0);
    (void)env.release();
    lib.release();
  }
};

struct dgstate {
  dynlib lib;
  bool loaded = false;
  bool resolved = false;
  dgopenfn open = nullptr;
  dggetfn get = nullptr;
  dgclosefn close = nullptr;
  dgplanesfn planes = nullptr;  // the library's planes in place, where it offers them
  dgerrorfn lasterror = nullptr;  // the library's reasons, where it tells them
  dgerrorfn openwarning = nullptr;  // what an open project lacks, where the library tells it
  bool inplace = false;         // the open project's frames are taken from those
  const VideoInfo* video = nullptr;  // the open project, null when none
  int width = 0;
  int height = 0;
  int format = 0;
  std::size_t lumabytes = 0;
  std::size_t chromabytes = 0;
  std::string error;  // why the last open failed, when the library says
  std::string warning;  // what the open project lacks, when the library says

  ~dgstate() { lib.release(); }
};

std::string libfolder;

avsstate& avs() {
  static avsstate s;
  return s;
}

dgstate& dg() {
  static dgstate s;
  return s;
}

void describe(const VideoInfo& vi, srcvideo& video) {
  video.width = vi.width;
  video.height = vi.height;
  video.frames = vi.frames;
  video.ratenum = vi.fpsnum;
  video.rateden = vi.fpsden;
  video.pixeltype = vi.pixeltype;
  video.format = pixelformat(vi.pixeltype);
}

// Fetches frame n of the clip as the held frame. False leaves the held frame as it was.
bool fetch(avsstate& s, int n) {
  if (!s.lib.loaded() || !s.env || !s.clip) return false;
  try {
    PVideoFrame f = s.clip->GetFrame(n, s.env.get());
    if (!f) return false;
    s.frame = std::move(f);
    return true;
  } catch (const AvisynthError& e) {
    s.damage = e.msg;  // the server's own words for a frame it could not make
    return false;
  } catch (...) {
    return false;
  }
}

// Frame n written by the clip itself into the planes a planar 4:2:0 frame's copy would fill:
// 1 written, 0 not offered by the clip (the frame is then fetched and copied), -1 failed.
int fetchinto(avsstate& s, int n, int lumapitch, int chromapitch, uint8_t* y, uint8_t* u, uint8_t* v,
              int lines) {
  if (!s.lib.loaded() || !s.env || !s.clip) return -1;
  try {
    const VideoInfo& vi = s.clip->GetVideoInfo();
    if (pixelformat(vi.pixeltype) != 1 || !y || !u || !v || lumapitch <= 0 || chromapitch <= 0) return 0;
    const std::array<frameplane, 3> planes{
        frameplane{y, lumapitch, std::min(vi.width, lumapitch), std::min(vi.height, lines)},
        frameplane{u, chromapitch, std::min(vi.width / 2, chromapitch), std::min(vi.height / 2, lines / 2)},
        frameplane{v, chromapitch, std::min(vi.width / 2, chromapitch), std::min(vi.height / 2, lines / 2)}};
    return s.clip->GetFrameInto(n, planes, s.env.get()) ? 1 : 0;
  } catch (const AvisynthError& e) {
    s.damage = e.msg;
    return -1;
  } catch (...) {
    return -1;
  }
}

// 4:2:2 chroma lines (w x h, `pitch` bytes apart) into 4:2:0 lines (w x h / 2, unpadded).
void chroma422to420(const uint8_t* src, int pitch, uint8_t* dst, int w, int h, bool fields) {
  auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  int k = 0;
  if (fields) {
    // Each group of four lines gives the top field's row (3 L0 + L2 + 1) >> 2 and the bottom
    // field's row (3 L3 + L1 + 1) >> 2, formed as the encoder's YUY2 conversion forms them.
    for (; k + 4 <= h; k += 4) {
      const uint8_t* l0 = src + static_cast<std::size_t>(k) * pitch;
      const uint8_t *l1 = l0 + pitch, *l2 = l1 + pitch, *l3 = l2 + pitch;
      uint8_t* top = dst + static_cast<std::size_t>(k / 2) * w;
      uint8_t* bot = top + w;
      for (int x = 0; x < w; ++x) {
        top[x] = static_cast<uint8_t>(avg(l0[x], std::max(avg(l0[x], l2[x]) - 1, 0)));
        bot[x] = static_cast<uint8_t>(avg(l3[x], std::max(avg(l3[x], l1[x]) - 1, 0)));
      }
    }
  }
  for (; k + 2 <= h; k += 2) {
    const uint8_t* a = src + static_cast<std::size_t>(k) * pitch;
    const uint8_t* b = a + pitch;
    uint8_t* d = dst + static_cast<std::size_t>(k / 2) * w;
    for (int x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(avg(a[x], b[x]));
  }
}

}  // namespace

void framesrcdir(const std::string& folder) { libfolder = folder; }

int pixelformat(int32_t pixeltype) {
  const uint32_t pt = static_cast<uint32_t>(pixeltype);
  int format = 0;
  if ((pt & 0xA0000008u) == 0xA0000008u || (pt & 0xA0000010u) == 0xA0000010u) format = 1;
  if ((pt & 0x60000004u) == 0x60000004u) format = 2;
  return format;
}

namespace {

// The interface version of a server that refused `version`: the highest earlier one it accepts,
// asked for in turn (the environment it then gives is deleted at once); 0 when it takes none.
int earlierinterface(createenvfn create, int version) {
  for (int v = version - 1; v >= 1; --v) {
    std::unique_ptr<IScriptEnvironment> env;
    try {
      env.reset(create(v));
    } catch (...) {
      continue;
    }
    if (env) return v;
  }
  return 0;
}

}  // namespace

int avsinit(int& memory, int version) {
  avsstate& s = avs();
  s.asked = version;
  s.earlier = 0;
  s.unloaded.clear();
  // A second init without avsfree: the old library's objects go before their code does.
  if (s.lib.loaded()) avsfree();
  if (!s.lib.load(libfolder, "avisynth.dll")) {
    // As for the project decoder: where no file can be opened now, the limit of open files is why.
    if (const std::string want = nofilefor("loading it"); !want.empty())
      s.unloaded = "cannot load \"" + dynlibpath(libfolder, "avisynth.dll") + "\": " + want;
    return 1;
  }
  auto create = s.lib.function<createenvfn>("CreateScriptEnvironment");
  if (!create) return 2;
  s.takedamage = s.lib.function<const char* (*)(void)>("takeFrameDamage");
  try {
    s.env.reset(create(version));
  } catch (...) {
    s.env.reset();
  }
  if (!s.env) {
    s.earlier = earlierinterface(create, version);
    return 2;
  }
  s.version = version;
  if (memory >= 0) memory = s.env->SetMemoryMax(memory);
  return 0;
}

int avsimport(const std::string& script, srcvideo& video, std::string& message,
              std::size_t capacity) {
  avsstate& s = avs();
  // An environment that was never created counts as a server not loaded.
  if (!s.lib.loaded() || !s.env) return 1;
  auto failed = [&](const std::string& text) {
    message = text.substr(0, capacity);
    return 3;
  };
  s.warnings.clear();
  try {
    const AVSValue arg(script);
    AVSValue result = s.env->Invoke("Import", AVSValue(&arg, 1), nullptr);
    s.value = std::move(result);
    s.clip = s.value.IsClip() ? s.value.AsClip() : PClip();
    if (!s.clip) return 4;
    const VideoInfo& vi = s.clip->GetVideoInfo();
    if (vi.width == 0) return 4;
    describe(vi, video);
    // An environment created for an earlier interface has no GetWarnings to call.
    if (s.version >= script_warnings_interface) s.warnings = s.env->GetWarnings();
    return 0;
  } catch (const AvisynthError& e) {
    return failed(e.msg);
  } catch (const std::bad_alloc&) {
    throw;  // the caller's memory error, not a script's
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unknown error in the script frame server");
  }
}

namespace {

// Clears the library's note of damaged frames before a fetch.
void cleardamage(avsstate& s) {
  s.damage.clear();
  if (s.takedamage) s.takedamage();
}

// After a fetch that gave a picture: 5 when a project source in the script found a frame it gave
// for it damaged (avserror says why), else 0.
int damagestatus(avsstate& s) {
  const char* why = s.takedamage ? s.takedamage() : nullptr;
  if (!why || !*why) return 0;
  s.damage = why;
  return 5;
}

}  // namespace

std::string avserror() { return avs().damage; }

std::string avsrefusal() {
  const avsstate& s = avs();
  if (!s.unloaded.empty()) return s.unloaded;
  if (s.earlier <= 0) return {};
  return "the library's interface version " + std::to_string(s.earlier) + " is older than the " +
         std::to_string(s.asked) + " needed";
}

std::vector<std::string> avswarnings() { return avs().warnings; }

int avsgetframe(int frame, int lumapitch, int chromapitch, uint8_t* y, uint8_t* u, uint8_t* v,
                int lines) {
  avsstate& s = avs();
  cleardamage(s);
  // A source that can write the picture into the planes itself spares the copy below. The frame
  // held from an earlier fetch is then let go, as a fetched frame would replace it.
  if (const int into = fetchinto(s, frame, lumapitch, chromapitch, y, u, v, lines); into != 0) {
    if (into < 0) return 6;
    s.frame = PVideoFrame();
    return damagestatus(s);
  }
  if (!fetch(s, frame)) return 6;
  const VideoFrame& f = *s.frame;
  auto copy = [&](int p, uint8_t* dst, int pitch, int rows, int rowbytes) {
    if (!dst || pitch <= 0 || f.GetPitch(p) == 0) return;
    rows = std::min({rows, f.GetHeight(p)});
    rowbytes = std::min({rowbytes, f.GetRowSize(p), pitch});
    if (rows > 0 && rowbytes > 0)
      s.env->BitBlt(dst, pitch, f.GetReadPtr(p), f.GetPitch(p), rowbytes, rows);
  };
  const int rowsize = f.GetRowSize(plane_y);
  const int height = f.GetHeight(plane_y);
  copy(plane_y, y, lumapitch, std::min(height, lines), rowsize);
  copy(plane_u, u, chromapitch, std::min(height / 2, lines / 2), rowsize / 2);
  copy(plane_v, v, chromapitch, std::min(height / 2, lines / 2), rowsize / 2);
  return damagestatus(s);
}

int avsgetpacked(int frame, int bytes, uint8_t* dest) {
  avsstate& s = avs();
  cleardamage(s);
  if (!fetch(s, frame)) return 6;
  const VideoFrame& f = *s.frame;
  // Row by row: the frame's rows are padded to its pitch, the destination's are not.
  const std::size_t rowsize = static_cast<std::size_t>(std::max(f.GetRowSize(plane_y), 0));
  const std::size_t pitch = static_cast<std::size_t>(std::max(f.GetPitch(plane_y), 0));
  const uint8_t* src = f.GetReadPtr(plane_y);
  std::size_t left = dest && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  for (int r = 0; src && r < f.GetHeight(plane_y) && left > 0; ++r) {
    const std::size_t n = std::min(rowsize, left);
    std::memcpy(dest, src + r * pitch, n);
    dest += n;
    left -= n;
  }
  return damagestatus(s);
}

int avsfree() {
  avsstate& s = avs();
  s.takedamage = nullptr;
  s.warnings.clear();
  s.frame = PVideoFrame();
  s.value = AVSValue(0);
  s.clip = PClip();
  s.env.reset();
  return s.lib.unload() ? 0 : 7;
}

int mpgload(const std::string& library) {
  dgstate& s = dg();
  s.video = nullptr;
  s.resolved = false;
  s.loaded = false;
  s.error.clear();
  if (!s.lib.load(libfolder, library)) {
    // The loader opens the library's file and those of the libraries it needs, one at a time:
    // where no file can be opened now, the limit of open files is why, with the numbers.
    if (const std::string want = nofilefor("loading it"); !want.empty())
      s.error = "cannot load \"" + dynlibpath(libfolder, library) + "\": " + want;
    return 128;
  }
  s.loaded = true;
  return 0;
}

int mpgopen(const std::string& project, srcvideo& video) {
  dgstate& s = dg();
  if (!s.loaded) return 128;
  if (!s.resolved) {
    s.open = s.lib.function<dgopenfn>("openMPEG2Source");
    s.get = s.lib.function<dggetfn>("getFrame");
    s.close = s.lib.function<dgclosefn>("closeVideo");
    if (!s.open || !s.get || !s.close) return 130;
    s.planes = s.lib.function<dgplanesfn>("getFramePlanes");
    s.lasterror = s.lib.function<dgerrorfn>("lastError");
    s.openwarning = s.lib.function<dgerrorfn>("openWarning");
    s.resolved = true;
  }
  s.video = nullptr;
  s.error.clear();
  s.warning.clear();
  const VideoInfo* d = s.open(project.c_str());
  if (!d) {
    if (s.lasterror && s.lasterror()) s.error = s.lasterror();
    return 131;
  }
  describe(*d, video);
  if (d->width <= 0 || d->height <= 0 || d->frames <= 0 || d->fpsnum == 0 || d->fpsden == 0) {
    // The library has opened the project: close it there too, so that nothing stays open.
    s.close();
    return 132;
  }
  s.video = d;
  if (const char* lacks = s.openwarning ? s.openwarning() : nullptr) s.warning = lacks;
  s.width = d->width;
  s.height = d->height;
  s.format = video.format;
  s.lumabytes = static_cast<std::size_t>(d->width) * static_cast<std::size_t>(d->height);
  // A chroma plane is width / 2 samples wide and height (4:2:2) or height / 2 (4:2:0) lines high,
  // as the library lays it out: for an odd width or height that is less than a half or a quarter
  // of the luma bytes, which would read the V plane into U and past the end of the picture.
  const std::size_t chromawidth = static_cast<std::size_t>(d->width / 2);
  s.chromabytes = s.format == 2 ? chromawidth * static_cast<std::size_t>(d->height)
                  : s.format == 1 ? chromawidth * static_cast<std::size_t>(d->height / 2)
                                  : 0;
  // The planes in place serve only where they hold whole rows of getFrame's sizes.
  s.inplace = s.planes && d->width % 2 == 0 && (s.format != 1 || d->height % 2 == 0);
  return 0;
}

std::string mpgerror() { return dg().error; }

std::string mpgwarning() { return dg().video ? dg().warning : std::string(); }

int mpggetframe(int frame, uint8_t* y, uint8_t* u, uint8_t* v, mpgout out) {
  dgstate& s = dg();
  if (!s.loaded || !s.video) return 6;
  // The planes where the decoder made them, when the library offers them: the copies below are
  // then the only ones. Else getFrame's contiguous copy of them.
  const int cw = s.width / 2;
  const uint8_t* planes[3] = {};
  int pitches[3] = {s.width, cw, cw};
  // The library's reason: empty for the frame's sound picture (a library without one tells none).
  auto why = [&s] {
    const char* said = s.lasterror ? s.lasterror() : nullptr;
    return said ? std::string(said) : std::string();
  };
  int status = 0;
  if (s.inplace) {
    const int rc = s.planes(frame, planes, pitches);
    s.error = why();
    if (rc != 0 && rc != 2) return 6;
    if (rc == 2) status = 5;
  } else {
    const uint8_t* p = s.get(frame);
    s.error = why();
    if (!p) return 6;
    if (!s.error.empty()) status = 5;
    planes[0] = p;
    planes[1] = p + s.lumabytes;
    planes[2] = planes[1] + s.chromabytes;
  }
  // `bytes` of rows of `row` bytes, unpadded at the destination.
  auto copyplane = [](uint8_t* dst, const uint8_t* src, int pitch, int row, std::size_t bytes) {
    if (pitch == row) return void(std::memcpy(dst, src, bytes));
    for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(row), src += pitch)
      std::memcpy(dst + at, src, static_cast<std::size_t>(row));
  };
  if (y) copyplane(y, planes[0], pitches[0], s.width, s.lumabytes);
  uint8_t* dests[2] = {u, v};
  for (int k = 0; k < 2; ++k) {
    if (!dests[k]) continue;
    if (s.format == 2 && out != mpgout422)
      chroma422to420(planes[k + 1], pitches[k + 1], dests[k], cw, s.height, out == mpgout420i);
    else
      copyplane(dests[k], planes[k + 1], pitches[k + 1], cw, s.chromabytes);
  }
  return status;
}

void mpgclose() {
  dgstate& s = dg();
  if (s.video && s.close) s.close();
  s.video = nullptr;
}

int mpgfree() {
  dgstate& s = dg();
  if (!s.loaded) return 0;
  // The open project goes first: a library the loader keeps in memory (ours, for the symbols it
  // cannot drop) would otherwise keep the project, and every file it holds open, to itself.
  if (s.video && s.close) s.close();
  s.video = nullptr;
  s.resolved = false;
  s.loaded = false;
  return s.lib.unload() ? 0 : 129;
}

}  // namespace ostrel
