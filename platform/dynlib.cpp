/*
 * Wraps dlopen, dlsym and dlclose in a move-only owner of at most one library handle. load first
 * unloads any earlier library, builds the path with dynlibpath and opens it with RTLD_NOW, so
 * unresolved symbols fail at load. unload clears the handle before dlclose. A process-wide flag
 * can make unload report failure.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <atomic>
#include <utility>

namespace ostrel {

namespace {
// Shared by every dynlib, and atomic so a test may set it from any thread.
std::atomic<bool> failunload{false};
}

void dynlibfailunload(bool fail) { failunload = fail; }

std::string dynlibpath(const std::string& folder, const std::string& name) {
  if (name.empty()) return {};
  // dynlibpath("/opt/p", "x.so") gives "/opt/p/x.so", and "/opt/p/" gets no second slash. A
  // relative folder gives "", which load refuses.
  if (name.front() == '/') return name;
  if (folder.empty() || folder.front() != '/') return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path + name;
}

dynlib::~dynlib() { unload(); }

dynlib::dynlib(dynlib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

dynlib& dynlib::operator=(dynlib&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool dynlib::load(const std::string& folder, const std::string& name) {
  unload();
  error_.clear();
  path_ = dynlibpath(folder, name);
  if (path_.empty()) {
    error_ = "not an absolute library path: " + folder + name;
    return false;
  }
  // RTLD_LOCAL: each library keeps its own symbols, so two of ours built from common code never
  // bind to each other's copies.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "cannot load " + path_;
    return false;
  }
  return true;
}

void* dynlib::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name);
}

bool dynlib::unload() {
  if (!handle_) return true;
  // The handle is cleared before dlclose, so a failed close still gives it up and a second unload
  // returns true.
  void* h = std::exchange(handle_, nullptr);
  bool ok = dlclose(h) == 0;
  if (!ok) {
    const char* e = dlerror();
    error_ = e ? e : "cannot unload " + path_;
  }
  // Applied after the real dlclose, so the library is unloaded and only the result and message
  // change.
  if (failunload) {
    error_ = "unload failure injected";
    ok = false;
  }
  return ok;
}

}  // namespace ostrel
