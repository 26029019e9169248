// The object interface of our script frame server ("avisynth.dll").
//
// The library exports one C function, CreateScriptEnvironment(version), returning a script
// environment. Through the environment a caller imports a script (Invoke of "Import" with the
// script path), which yields a value holding a clip; a clip describes its video and delivers
// frames; a frame gives each plane's start, pitch, row size in bytes and height in lines. Script
// errors arrive as the exception AvisynthError carrying the message; what an import's sources lack
// that does not stop the script the environment keeps as its warnings.
//
// Objects are shared between the library and its caller, both built from this header by the same
// compiler. Clips and frames are reference counted (`ref`); the environment is deleted by its
// owner. Every type that crosses the boundary by exception or virtual call is exported with
// default visibility so that the two sides agree on its identity.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framesource/servers/framepool.h"
#include "framesource/servers/videoinfo.h"

#define OSTREL_SCRIPT_API __attribute__((visibility("default")))

namespace ostrel {

// Intrusive reference count shared by clips and frames.
class OSTREL_SCRIPT_API refcounted {
 public:
  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  refcounted() = default;
  refcounted(const refcounted&) = delete;
  refcounted& operator=(const refcounted&) = delete;
  virtual ~refcounted() = default;

 private:
  std::atomic<int> refs_{0};
};

// A counted reference to a refcounted object.
template <class T>
class ref {
 public:
  ref() = default;
  ref(T* p) : p_(p) {  // NOLINT: taking a fresh object is the common case
    if (p_) p_->AddRef();
  }
  ref(const ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ref(ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ref(const ref<U>& o) : ref(o.get()) {}  // NOLINT
  ~ref() {
    if (p_) p_->Release();
  }
  ref& operator=(ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

enum plane : int { plane_y = 0, plane_u = 1, plane_v = 2 };

// One plane of a frame: its first row, the pitch, the row size in bytes and the lines.
struct frameplane {
  uint8_t* data = nullptr;
  int pitch = 0;
  int rowsize = 0;
  int height = 0;
};

// One frame: up to three planes. Every row starts at a 64-byte aligned offset and the pitch is a
// multiple of 64 wider than the row, as frame servers deliver them. A packed frame has only
// plane_y; its chroma pitch, row size and height are 0. The memory is not cleared: whoever makes a frame writes every byte of its rows,
// and the padding past them holds whatever was there. Frames are not written once delivered.
class OSTREL_SCRIPT_API VideoFrame : public refcounted {
 public:
  // The bytes of a frame of rowsize x height bytes, with two chroma planes of crowsize x cheight
  // bytes when crowsize is above 0, laid out one plane after another.
  static std::size_t bytesof(int rowsize, int height, int crowsize = 0, int cheight = 0) {
    std::size_t size = static_cast<std::size_t>(framepitch(rowsize)) * height;
    if (crowsize > 0 && cheight > 0) size += 2 * static_cast<std::size_t>(framepitch(crowsize)) * cheight;
    return size;
  }
  // Those planes in a block of bytesof() bytes at `base` (64-byte aligned).
  static std::array<frameplane, 3> planesof(uint8_t* base, int rowsize, int height, int crowsize = 0,
                                            int cheight = 0) {
    std::array<frameplane, 3> planes{};
    planes[0] = {base, framepitch(rowsize), rowsize, height};
    if (crowsize > 0 && cheight > 0) {
      uint8_t* u = base + static_cast<std::size_t>(planes[0].pitch) * height;
      planes[1] = {u, framepitch(crowsize), crowsize, cheight};
      planes[2] = {u + static_cast<std::size_t>(planes[1].pitch) * cheight, planes[1].pitch, crowsize, cheight};
    }
    return planes;
  }

  // A frame in memory of its own.
  VideoFrame(int rowsize, int height, int crowsize = 0, int cheight = 0) {
    const std::size_t size = (bytesof(rowsize, height, crowsize, cheight) + 63) / 64 * 64;
    std::shared_ptr<uint8_t> mem(static_cast<uint8_t*>(std::aligned_alloc(64, size ? size : 64)), std::free);
    planes_ = planesof(mem.get(), rowsize, height, crowsize, cheight);
    keep_ = std::move(mem);
  }
  // A frame over planes in memory that `keep` holds until the frame goes: a pooled block or a
  // decoded picture.
  VideoFrame(const std::array<frameplane, 3>& planes, std::shared_ptr<void> keep)
      : planes_(planes), keep_(std::move(keep)) {}

  const uint8_t* GetReadPtr(int p = plane_y) const { return planes_[p].pitch ? planes_[p].data : nullptr; }
  uint8_t* GetWritePtr(int p = plane_y) { return planes_[p].pitch ? planes_[p].data : nullptr; }
  int GetPitch(int p = plane_y) const { return planes_[p].pitch; }
  int GetRowSize(int p = plane_y) const { return planes_[p].rowsize; }
  int GetHeight(int p = plane_y) const { return planes_[p].height; }

 private:
  std::array<frameplane, 3> planes_{};
  std::shared_ptr<void> keep_;
};
using PVideoFrame = ref<VideoFrame>;

class IScriptEnvironment;

class OSTREL_SCRIPT_API IClip : public refcounted {
 public:
  virtual const VideoInfo& GetVideoInfo() = 0;
  // Frame n, clamped to 0..frames - 1. Throws AvisynthError when the frame cannot be made.
  virtual PVideoFrame GetFrame(int n, IScriptEnvironment* env) = 0;
  // Frame n, clamped as by GetFrame, written by the clip itself into the caller's planes of a
  // planar 4:2:0 clip: each of `planes` gives where its rows go, their pitch, and the bytes and
  // rows it takes. A clip that makes the picture there in one pass over its bytes does so and
  // returns true; any other returns false without writing, and the caller takes GetFrame and
  // copies. Throws AvisynthError when the frame cannot be made.
  virtual bool GetFrameInto(int n, const std::array<frameplane, 3>& planes, IScriptEnvironment* env) {
    (void)n, (void)planes, (void)env;
    return false;
  }
};
using PClip = ref<IClip>;

// A script value: nothing, a logical, an integer, a real, a text, a clip or an array of values.
class OSTREL_SCRIPT_API AVSValue {
 public:
  using array = std::vector<AVSValue>;
  AVSValue() = default;
  AVSValue(bool b) : v_(b) {}                  // NOLINT
  AVSValue(int i) : v_(i) {}                   // NOLINT
  AVSValue(double d) : v_(d) {}                // NOLINT
  AVSValue(const char* s) : v_(std::string(s)) {}  // NOLINT
  AVSValue(std::string s) : v_(std::move(s)) {}    // NOLINT
  AVSValue(PClip c) : v_(std::move(c)) {}          // NOLINT
  AVSValue(const AVSValue* values, int count) : v_(array(values, values + count)) {}

  bool Defined() const { return !std::holds_alternative<std::monostate>(v_); }
  bool IsBool() const { return std::holds_alternative<bool>(v_); }
  bool IsInt() const { return std::holds_alternative<int>(v_); }
  bool IsFloat() const { return IsInt() || std::holds_alternative<double>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsClip() const { return std::holds_alternative<PClip>(v_); }
  bool IsArray() const { return std::holds_alternative<array>(v_); }

  bool AsBool() const { return std::get<bool>(v_); }
  int AsInt() const { return std::get<int>(v_); }
  double AsFloat() const { return IsInt() ? AsInt() : std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  PClip AsClip() const { return std::get<PClip>(v_); }
  int ArraySize() const { return IsArray() ? static_cast<int>(std::get<array>(v_).size()) : 1; }
  const AVSValue& operator[](int i) const { return IsArray() ? std::get<array>(v_)[i] : *this; }

 private:
  std::variant<std::monostate, bool, int, double, std::string, PClip, array> v_;
};

class OSTREL_SCRIPT_API AvisynthError {
 public:
  explicit AvisynthError(std::string text) : msg(std::move(text)) {}
  std::string msg;
};

class OSTREL_SCRIPT_API IScriptEnvironment {
 public:
  virtual ~IScriptEnvironment() = default;
  // Sets the frame memory limit in MB when mb > 0; returns the limit in force.
  virtual int SetMemoryMax(int mb) = 0;
  // Calls a function by name. The server offers "Import" (one text argument, the script path).
  virtual AVSValue Invoke(const char* name, const AVSValue args,
                          const char* const* argnames = nullptr) = 0;
  // Copies height rows of rowsize bytes between buffers of their own pitches.
  virtual void BitBlt(uint8_t* dst, int dstpitch, const uint8_t* src, int srcpitch, int rowsize,
                      int height) = 0;
  // What the sources of the last Import lack that does not keep them from being served, one text
  // each in the order the script opened them: a project source whose streams hold fewer pictures
  // than its data lines list ("MPEG2Source: \"cut.d2v\": the project lists 120 pictures, its
  // streams hold only 58"). None after an Import that failed; an environment without such sources
  // has none. From interface version 4 on (`script_warnings_interface`): an environment of an
  // earlier version has no such slot, and a caller that asked for less must not call it.
  virtual std::vector<std::string> GetWarnings() const { return {}; }
};

// The highest interface version the environment offers. Version 4 added GetWarnings; a library of
// an earlier version refuses to create an environment of version 4.
inline constexpr int script_interface = 4;
inline constexpr int script_warnings_interface = 4;

}  // namespace ostrel

extern "C" {
typedef ostrel::IScriptEnvironment* (*createenvfn)(int version);
}
