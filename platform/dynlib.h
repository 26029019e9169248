// Run-time loading of our shared objects (the frame servers, the matrix library).
//
// A library is only ever loaded by an absolute path: the caller names the folder (normally the
// program folder) and the file; the system's library search path is never consulted, so no other
// folder can supply a library of the same name.
#pragma once

#include <string>

namespace ostrel {

class dynlib {
 public:
  dynlib() = default;
  ~dynlib();
  dynlib(const dynlib&) = delete;
  dynlib& operator=(const dynlib&) = delete;
  dynlib(dynlib&& other) noexcept;
  dynlib& operator=(dynlib&& other) noexcept;

  // Loads `name` from `folder`. `folder` must be absolute; `name` is a relative file name within
  // it, or itself an absolute path (then `folder` is not used). Returns false when the path is not
  // absolute or the library cannot be loaded; error() then says why.
  bool load(const std::string& folder, const std::string& name);

  bool loaded() const { return handle_ != nullptr; }

  // Address of an exported symbol, or nullptr.
  void* symbol(const char* name) const;

  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }

  // Unloads the library. Returns false when the system reports a failure; the handle is given up
  // either way.
  bool unload();

  // Gives the library up without unloading it (for state that lives until the process ends).
  void release() { handle_ = nullptr; }

  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// The absolute path that load() would use, or an empty string when it would refuse.
std::string dynlibpath(const std::string& folder, const std::string& name);

// Fault injection for tests of the callers' failure paths: while set, unload() unloads the library
// as usual but reports a failure.
void dynlibfailunload(bool fail);

}  // namespace ostrel
