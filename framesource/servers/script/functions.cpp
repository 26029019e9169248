// The built-in functions of the script language: generated sources, the file sources and the
// filters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "framesource/servers/d2v/d2vvideo.h"
#include "framesource/servers/script/clips.h"
#include "framesource/servers/script/ffsource.h"
#include "framesource/servers/script/lang.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ostrel::script {

namespace {

// The reason the project decoder gave for the first damaged frame a project source handed out
// since the program last took it (takeFrameDamage). A damaged frame still carries the decoder's
// picture; the note lets the program count it as a frame the source could not deliver.
std::string damagenote;

void notedamage(const d2v::d2vvideo& video) {
  if (!video.error().empty() && damagenote.empty()) damagenote = "MPEG2Source: " + video.error();
}

constexpr auto C = argtype::clip;
constexpr auto I = argtype::integer;
constexpr auto R = argtype::real;
constexpr auto T = argtype::text;

// A clip whose every frame is the same picture.
class stillclip : public clipbase {
 public:
  stillclip(const VideoInfo& vi, PVideoFrame frame) : frame_(std::move(frame)) { vi_ = vi; }
  PVideoFrame GetFrame(int, IScriptEnvironment*) override { return frame_; }

 private:
  PVideoFrame frame_;
};

// The description shared by the generated clips.
VideoInfo generated(const std::string& who, const callargs& a, std::size_t first, int width,
                    int height, int length, double fps) {
  VideoInfo vi;
  vi.frames = a.integer(first, length);
  vi.width = a.integer(first + 1, width);
  vi.height = a.integer(first + 2, height);
  vi.pixeltype = pixeltypeof(a.text(first + 3, "YV12"));
  if (!vi.pixeltype) throw scripterror{who + ": unknown pixel type \"" + a.text(first + 3, "") + "\""};
  if (a.has(first + 5)) {
    vi.fpsnum = static_cast<uint32_t>(std::lround(a.real(first + 4, fps)));
    vi.fpsden = static_cast<uint32_t>(a.integer(first + 5, 1));
  } else {
    ratefrom(a.real(first + 4, fps), vi.fpsnum, vi.fpsden);
  }
  if (vi.frames < 1) throw scripterror{who + ": the length must be at least 1"};
  if (vi.fpsnum == 0 || vi.fpsden == 0) throw scripterror{who + ": the frame rate must be above 0"};
  checksize(who, vi);
  return vi;
}

AVSValue blankclip(const callargs& a) {
  const VideoInfo vi = generated("BlankClip", a, 0, 640, 480, 240, 25.0);
  const uint32_t rgb = static_cast<uint32_t>(a.integer(6, 0));
  yuvcolour c = rgbtoyuv(rgb);
  if (a.has(7)) {
    const uint32_t yuv = static_cast<uint32_t>(a.integer(7, 0));
    c = {static_cast<uint8_t>(yuv >> 16), static_cast<uint8_t>(yuv >> 8), static_cast<uint8_t>(yuv)};
  }
  PVideoFrame f = newframe(vi);
  fillrect(*f, vi, 0, 0, vi.width, vi.height, c, rgb);
  return AVSValue(PClip(new stillclip(vi, f)));
}

AVSValue colorbars(const callargs& a) {
  const VideoInfo vi = generated("ColorBars", a, 0, 640, 480, 240, 29.97);
  PVideoFrame f = newframe(vi);
  // Seven 75% bars over two thirds of the height, a grey ramp of eight steps below.
  static const uint32_t bars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00,
                                   0xBF00BF, 0xBF0000, 0x0000BF};
  const int split = vi.height * 2 / 3 / 2 * 2;
  for (int k = 0; k < 7; ++k) {
    const int x0 = vi.width * k / 7 / 2 * 2, x1 = vi.width * (k + 1) / 7 / 2 * 2;
    fillrect(*f, vi, x0, 0, k == 6 ? vi.width : x1, split, rgbtoyuv(bars[k]), bars[k]);
  }
  for (int k = 0; k < 8; ++k) {
    const int x0 = vi.width * k / 8 / 2 * 2, x1 = vi.width * (k + 1) / 8 / 2 * 2;
    const uint32_t grey = static_cast<uint32_t>(k * 255 / 7) * 0x010101u;
    fillrect(*f, vi, x0, split, k == 7 ? vi.width : x1, vi.height, rgbtoyuv(grey), grey);
  }
  return AVSValue(PClip(new stillclip(vi, f)));
}

// Three planes somewhere in memory.
struct planarview {
  const uint8_t* data[3] = {};
  int pitch[3] = {};
};

// A project opened through the project decoder.
class projectclip : public clipbase {
 public:
  explicit projectclip(std::unique_ptr<d2v::d2vvideo> video) : video_(std::move(video)) {
    vi_ = video_->info();
  }
  // A 4:2:0 picture copied once, from the decoder's planes straight into the caller's.
  bool GetFrameInto(int n, const std::array<frameplane, 3>& planes, IScriptEnvironment*) override {
    if (vi_.pixeltype == pixel_yuy2) return false;
    for (int p = 0; p < 3; ++p) {
      const frameplane& pl = planes[static_cast<std::size_t>(p)];
      if (!pl.data || pl.rowsize != (p ? vi_.width / 2 : vi_.width) || pl.height != (p ? vi_.height / 2 : vi_.height) ||
          pl.pitch < pl.rowsize)
        return false;
    }
    const uint8_t* src[3] = {};
    int pitch[3] = {};
    if (!video_->planes(clampframe(n), src, pitch))
      throw AvisynthError("MPEG2Source: frame " + std::to_string(clampframe(n)) + " cannot be decoded");
    notedamage(*video_);
    for (int p = 0; p < 3; ++p) {
      const frameplane& pl = planes[static_cast<std::size_t>(p)];
      copyrows(pl.data, pl.pitch, src[p], pitch[p], pl.rowsize, pl.height);
    }
    return true;
  }

  PVideoFrame GetFrame(int n, IScriptEnvironment*) override {
    n = clampframe(n);
    const int w = vi_.width, h = vi_.height;
    // The decoded picture itself when it covers the clipped picture; else the decoder's
    // contiguous planes, in which it is completed.
    const AVFrame* pic = video_->picture(n);
    if (pic) notedamage(*video_);
    if (pic && vi_.pixeltype != pixel_yuy2) return framefrom(pic, vi_, video_->clipleft(), video_->cliptop());
    planarview src;
    if (pic) {
      for (int k = 0; k < 3; ++k) {
        const int left = k ? video_->clipleft() / 2 : video_->clipleft();
        src.data[k] = pic->data[k] + static_cast<std::ptrdiff_t>(video_->cliptop()) * pic->linesize[k] + left;
        src.pitch[k] = pic->linesize[k];
      }
    } else {
      const uint8_t* p = video_->frame(n);
      if (!p) throw AvisynthError("MPEG2Source: frame " + std::to_string(n) + " cannot be decoded");
      notedamage(*video_);
      const int ch = vi_.pixeltype == pixel_yuy2 ? h : h / 2;
      src.data[0] = p;
      src.data[1] = p + static_cast<std::size_t>(w) * h;
      src.data[2] = src.data[1] + static_cast<std::size_t>(w / 2) * ch;
      src.pitch[0] = w;
      src.pitch[1] = src.pitch[2] = w / 2;
    }
    PVideoFrame f = newframe(vi_);
    if (vi_.pixeltype == pixel_yuy2) {
      // Planar 4:2:2 packed into Y U Y V.
      for (int y = 0; y < h; ++y) {
        uint8_t* row = f->GetWritePtr(plane_y) + static_cast<std::ptrdiff_t>(y) * f->GetPitch(plane_y);
        const uint8_t* ly = src.data[0] + static_cast<std::ptrdiff_t>(y) * src.pitch[0];
        const uint8_t* lu = src.data[1] + static_cast<std::ptrdiff_t>(y) * src.pitch[1];
        const uint8_t* lv = src.data[2] + static_cast<std::ptrdiff_t>(y) * src.pitch[2];
        for (int x = 0; x < w / 2; ++x) {
          row[4 * x] = ly[2 * x];
          row[4 * x + 1] = lu[x];
          row[4 * x + 2] = ly[2 * x + 1];
          row[4 * x + 3] = lv[x];
        }
      }
    } else {
      copyrows(f->GetWritePtr(plane_y), f->GetPitch(plane_y), src.data[0], src.pitch[0], w, h);
      copyrows(f->GetWritePtr(plane_u), f->GetPitch(plane_u), src.data[1], src.pitch[1], w / 2, h / 2);
      copyrows(f->GetWritePtr(plane_v), f->GetPitch(plane_v), src.data[2], src.pitch[2], w / 2, h / 2);
    }
    return f;
  }

 private:
  std::unique_ptr<d2v::d2vvideo> video_;
};

AVSValue mpeg2source(const callargs& a) {
  auto video = std::make_unique<d2v::d2vvideo>();
  std::string error;
  if (!video->open(a.path(0), 0, error)) throw scripterror{"MPEG2Source: " + error};
  if (video->info().width % 2) throw scripterror{"MPEG2Source: the width must be even"};
  // Streams cut short since the project was made are served as far as they go; the script's
  // caller is told, as a caller that opens the project itself is, with the project named as the
  // script names it: a script may open several such projects.
  if (!video->warning().empty())
    a.warn("MPEG2Source: \"" + a.text(0, std::string()) + "\": " + video->warning());
  return AVSValue(PClip(new projectclip(std::move(video))));
}

AVSValue ffvideosource(const callargs& a) { return AVSValue(openffsource(a.path(0))); }

// A filter: a child clip and a description of its own.
class filterclip : public clipbase {
 public:
  explicit filterclip(PClip child) : child_(std::move(child)) { vi_ = child_->GetVideoInfo(); }

 protected:
  PClip child_;
};

class trimclip : public filterclip {
 public:
  trimclip(PClip c, int first, int frames) : filterclip(std::move(c)), first_(first) {
    vi_.frames = frames;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    return child_->GetFrame(first_ + clampframe(n), env);
  }
  bool GetFrameInto(int n, const std::array<frameplane, 3>& planes, IScriptEnvironment* env) override {
    return child_->GetFrameInto(first_ + clampframe(n), planes, env);
  }

 private:
  int first_;
};

AVSValue trim(const callargs& a) {
  PClip c = a[0].AsClip();
  const int frames = c->GetVideoInfo().frames;
  const int first = a.integer(1, 0);
  // In 64 bits: a count as large as an int from a first frame far into the clip must not wrap.
  long long last = a.integer(2, 0);
  if (last == 0) last = frames - 1;
  else if (last < 0) last = first - last - 1;  // a negative last is a frame count
  last = std::min<long long>(last, frames - 1);
  if (first < 0 || first >= frames || last < first)
    throw scripterror{"Trim: the range " + std::to_string(first) + ".." + std::to_string(last) +
                      " does not lie in the clip's " + std::to_string(frames) + " frames"};
  return AVSValue(PClip(new trimclip(c, first, static_cast<int>(last - first + 1))));
}

// Crop and AddBorders: the child's picture placed at (dx, dy) of a new picture after leaving
// (sx, sy) off its top-left corner; the rest is painted in a colour.
class placeclip : public filterclip {
 public:
  placeclip(PClip c, int width, int height, int sx, int sy, int dx, int dy, uint32_t rgb)
      : filterclip(std::move(c)), src_(vi_), sx_(sx), sy_(sy), dx_(dx), dy_(dy), rgb_(rgb) {
    vi_.width = width;
    vi_.height = height;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    PVideoFrame s = child_->GetFrame(clampframe(n), env);
    PVideoFrame f = newframe(vi_);
    fillrect(*f, vi_, 0, 0, vi_.width, vi_.height, rgbtoyuv(rgb_), rgb_);
    const int w = std::min(src_.width - sx_, vi_.width - dx_);
    const int h = std::min(src_.height - sy_, vi_.height - dy_);
    const int bpp = src_.pixeltype == pixel_yuy2 ? 2 : src_.pixeltype == pixel_rgb32 ? 4 : 1;
    auto place = [&](int p, int shift) {
      copyrows(f->GetWritePtr(p) + static_cast<std::ptrdiff_t>(dy_ >> shift) * f->GetPitch(p) +
                   (dx_ >> shift) * bpp,
               f->GetPitch(p),
               s->GetReadPtr(p) + static_cast<std::ptrdiff_t>(sy_ >> shift) * s->GetPitch(p) +
                   (sx_ >> shift) * bpp,
               s->GetPitch(p), (w >> shift) * bpp, h >> shift);
    };
    place(plane_y, 0);
    if (isyuv420(vi_.pixeltype)) {
      place(plane_u, 1);
      place(plane_v, 1);
    }
    return f;
  }

 private:
  VideoInfo src_;
  int sx_, sy_, dx_, dy_;
  uint32_t rgb_;
};

void checkeven(const std::string& who, const VideoInfo& vi, int x, int y) {
  if ((isyuv420(vi.pixeltype) || vi.pixeltype == pixel_yuy2) && x % 2)
    throw scripterror{who + ": horizontal values must be even for this pixel type"};
  if (isyuv420(vi.pixeltype) && y % 2)
    throw scripterror{who + ": vertical values must be even for this pixel type"};
}

AVSValue crop(const callargs& a) {
  PClip c = a[0].AsClip();
  const VideoInfo& vi = c->GetVideoInfo();
  // Positions and sizes in 64 bits, so that no sum of script values can wrap past the checks.
  const long long left = a.integer(1, 0), top = a.integer(2, 0);
  long long w = a.integer(3, 0), h = a.integer(4, 0);
  if (w <= 0) w = vi.width - left + w;  // 0 or negative: measured from the right edge
  if (h <= 0) h = vi.height - top + h;
  if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > vi.width || top + h > vi.height)
    throw scripterror{"Crop: the area lies outside the picture"};
  const int x = static_cast<int>(left), y = static_cast<int>(top);
  const int cw = static_cast<int>(w), ch = static_cast<int>(h);
  checkeven("Crop", vi, x | cw, y | ch);
  return AVSValue(PClip(new placeclip(c, cw, ch, x, y, 0, 0, 0)));
}

AVSValue addborders(const callargs& a) {
  PClip c = a[0].AsClip();
  const VideoInfo& vi = c->GetVideoInfo();
  const int left = a.integer(1, 0), top = a.integer(2, 0);
  const int right = a.integer(3, 0), bottom = a.integer(4, 0);
  if (left < 0 || top < 0 || right < 0 || bottom < 0)
    throw scripterror{"AddBorders: borders cannot be negative"};
  checkeven("AddBorders", vi, left | right, top | bottom);
  const long long width = static_cast<long long>(vi.width) + left + right;
  const long long height = static_cast<long long>(vi.height) + top + bottom;
  if (width > maxpicture || height > maxpicture)
    throw scripterror{"AddBorders: the picture is too large"};
  VideoInfo out = vi;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  checksize("AddBorders", out);
  return AVSValue(PClip(new placeclip(c, out.width, out.height, 0, 0, left, top,
                                      static_cast<uint32_t>(a.integer(5, 0)))));
}

// Resizes and conversions through libswscale.
class swsclip : public filterclip {
 public:
  swsclip(PClip c, const VideoInfo& out, int flags) : filterclip(std::move(c)), src_(vi_), flags_(flags) {
    vi_ = out;
  }
  ~swsclip() override { sws_freeContext(sws_); }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    PVideoFrame s = child_->GetFrame(clampframe(n), env);
    return swsconvert(*s, src_, vi_, flags_, sws_);
  }

 private:
  VideoInfo src_;
  int flags_;
  SwsContext* sws_ = nullptr;  // one context for every frame of the clip
};

// A clip with another description over the same frames (a new rate, or I420 for YV12).
class relabelclip : public filterclip {
 public:
  relabelclip(PClip c, const VideoInfo& vi) : filterclip(std::move(c)) { vi_ = vi; }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    return child_->GetFrame(clampframe(n), env);
  }
  bool GetFrameInto(int n, const std::array<frameplane, 3>& planes, IScriptEnvironment* env) override {
    return child_->GetFrameInto(clampframe(n), planes, env);
  }
};

function resize(const std::string& name, int flags) {
  return {name, {{"clip", C, false}, {"width", I, false}, {"height", I, false}},
          [name, flags](const callargs& a) {
            PClip c = a[0].AsClip();
            VideoInfo out = c->GetVideoInfo();
            out.width = a.integer(1, 0);
            out.height = a.integer(2, 0);
            checksize(name, out);
            return AVSValue(PClip(new swsclip(c, out, flags)));
          }};
}

function convert(const std::string& name, int32_t pixeltype) {
  return {name, {{"clip", C, false}}, [name, pixeltype](const callargs& a) {
            PClip c = a[0].AsClip();
            const VideoInfo& vi = c->GetVideoInfo();
            VideoInfo out = vi;
            out.pixeltype = pixeltype;
            if (vi.pixeltype == pixeltype) return AVSValue(c);
            checksize(name, out);
            if (isyuv420(vi.pixeltype) && isyuv420(pixeltype))
              return AVSValue(PClip(new relabelclip(c, out)));
            return AVSValue(PClip(new swsclip(c, out, SWS_BICUBIC)));
          }};
}

AVSValue assumefps(const callargs& a) {
  PClip c = a[0].AsClip();
  VideoInfo vi = c->GetVideoInfo();
  if (a.has(2)) {
    const double num = a.real(1, 0);
    if (num != std::floor(num) || num < 0 || num > 4e9)
      throw scripterror{"AssumeFPS: with a denominator the numerator must be a whole number"};
    vi.fpsnum = static_cast<uint32_t>(num);
    vi.fpsden = static_cast<uint32_t>(std::max(a.integer(2, 1), 0));
  } else {
    const double fps = a.real(1, 0);
    if (fps <= 0 || fps > 1000) throw scripterror{"AssumeFPS: the rate must be above 0"};
    ratefrom(fps, vi.fpsnum, vi.fpsden);
  }
  if (vi.fpsnum == 0 || vi.fpsden == 0) throw scripterror{"AssumeFPS: the rate must be above 0"};
  return AVSValue(PClip(new relabelclip(c, vi)));
}

}  // namespace

std::vector<function> builtins() {
  const std::vector<param> generator = {{"length", I, true},   {"width", I, true},
                                        {"height", I, true},   {"pixel_type", T, true},
                                        {"fps", R, true},      {"fps_denominator", I, true}};
  std::vector<param> blank = generator;
  blank.push_back({"color", I, true});
  blank.push_back({"color_yuv", I, true});
  return {
      {"BlankClip", blank, blankclip},
      {"ColorBars", generator, colorbars},
      {"FFVideoSource", {{"source", T, false}}, ffvideosource},
      {"MPEG2Source", {{"d2v", T, false}}, mpeg2source},
      {"Trim", {{"clip", C, false}, {"first", I, false}, {"last", I, true}}, trim},
      {"Crop",
       {{"clip", C, false}, {"left", I, false}, {"top", I, false}, {"width", I, false},
        {"height", I, false}},
       crop},
      {"AddBorders",
       {{"clip", C, false}, {"left", I, false}, {"top", I, false}, {"right", I, false},
        {"bottom", I, false}, {"color", I, true}},
       addborders},
      resize("PointResize", SWS_POINT),
      resize("BilinearResize", SWS_BILINEAR),
      resize("BicubicResize", SWS_BICUBIC),
      resize("LanczosResize", SWS_LANCZOS),
      resize("Spline36Resize", SWS_SPLINE),
      convert("ConvertToYV12", pixel_yv12),
      convert("ConvertToI420", pixel_i420),
      convert("ConvertToYUY2", pixel_yuy2),
      convert("ConvertToRGB32", pixel_rgb32),
      {"AssumeFPS", {{"clip", C, false}, {"fps", R, false}, {"denominator", I, true}}, assumefps},
  };
}

}  // namespace ostrel::script

// Takes the note of damaged project frames handed out since the last call (empty when none). The
// text stays valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* takeFrameDamage(void) {
  static std::string taken;
  taken = std::move(ostrel::script::damagenote);
  ostrel::script::damagenote.clear();
  return taken.c_str();
}
