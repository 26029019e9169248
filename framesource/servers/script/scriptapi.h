// The object interface of our script frame server ("avisynth.dll").
//
// The library exports one C function, CreateScriptEnvironment(version), returning a script
// environment. Through the environment a caller imports a script (Invoke of "Import" with the
// script path), which yields a value holding a clip; a clip describes its video and delivers
// frames; a frame gives each plane's start, pitch, row size in bytes and height in lines. Script
// errors arrive as the exception AvisynthError carrying the message.
//
// Objects are shared between the library and its caller, both built from this header by the same
// compiler. Clips and frames are reference counted (`ref`); the environment is deleted by its
// owner. Every type that crosses the boundary by exception or virtual call is exported with
// default visibility so that the two sides agree on its identity.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// One frame: up to three planes in one buffer. Every row starts at a 64-byte aligned offset and
// the pitch is always wider than the row, as frame servers deliver them. A packed frame has only
// plane_y; its chroma pitch, row size and height are 0.
class OSTREL_SCRIPT_API VideoFrame : public refcounted {
 public:
  // rowsize x height bytes of the first plane; two chroma planes of crowsize x cheight bytes when
  // crowsize is above 0.
  VideoFrame(int rowsize, int height, int crowsize = 0, int cheight = 0) {
    auto pitchof = [](int row) { return (row + 64) / 64 * 64; };
    rowsize_[0] = rowsize;
    height_[0] = height;
    pitch_[0] = pitchof(rowsize);
    std::size_t size = static_cast<std::size_t>(pitch_[0]) * height;
    for (int p = 1; p < 3; ++p) {
      if (crowsize > 0 && cheight > 0) {
        rowsize_[p] = crowsize;
        height_[p] = cheight;
        pitch_[p] = pitchof(crowsize);
        offset_[p] = size;
        size += static_cast<std::size_t>(pitch_[p]) * cheight;
      }
    }
    buf_.assign(size + 64, 0);
    base_ = (64 - reinterpret_cast<std::uintptr_t>(buf_.data()) % 64) % 64;
  }

  const uint8_t* GetReadPtr(int p = plane_y) const {
    return pitch_[p] ? buf_.data() + base_ + offset_[p] : nullptr;
  }
  uint8_t* GetWritePtr(int p = plane_y) {
    return pitch_[p] ? buf_.data() + base_ + offset_[p] : nullptr;
  }
  int GetPitch(int p = plane_y) const { return pitch_[p]; }
  int GetRowSize(int p = plane_y) const { return rowsize_[p]; }
  int GetHeight(int p = plane_y) const { return height_[p]; }

 private:
  std::vector<uint8_t> buf_;
  std::size_t base_ = 0;
  std::size_t offset_[3] = {0, 0, 0};
  int pitch_[3] = {0, 0, 0};
  int rowsize_[3] = {0, 0, 0};
  int height_[3] = {0, 0, 0};
};
using PVideoFrame = ref<VideoFrame>;

class IScriptEnvironment;

class OSTREL_SCRIPT_API IClip : public refcounted {
 public:
  virtual const VideoInfo& GetVideoInfo() = 0;
  // Frame n, clamped to 0..frames - 1. Throws AvisynthError when the frame cannot be made.
  virtual PVideoFrame GetFrame(int n, IScriptEnvironment* env) = 0;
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
};

// The highest interface version the environment offers; the encoder asks for 3, the front-end 2.
inline constexpr int script_interface = 3;

}  // namespace ostrel

extern "C" {
typedef ostrel::IScriptEnvironment* (*createenvfn)(int version);
}
