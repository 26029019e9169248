// Helpers of the test suites: a temporary folder and a bounded wait for a condition.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace ostrel {

// A fresh folder under /tmp, removed with everything in it at the end of its scope.
class tempdir {
 public:
  tempdir() {
    char tmpl[] = "/tmp/ostrel-test-XXXXXX";
    if (mkdtemp(tmpl)) path_ = std::string(tmpl) + "/";
  }
  ~tempdir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;

  // The folder with its trailing '/'; empty when it could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Polls `cond` every millisecond for up to five seconds; its last value.
template <class F>
bool eventually(F cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

}  // namespace ostrel
