// Helpers of the test suites: a temporary folder, an environment variable kept, a bounded wait for a condition, the lines of a
// text file and everything a pipe holds.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Keeps an environment variable as it was.
class envkeeper {
 public:
  explicit envkeeper(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~envkeeper() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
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

// The lines of a text file, without their line ends; none when it cannot be read.
inline std::vector<std::string> textlines(const std::string& name) {
  std::vector<std::string> v;
  std::ifstream in(name);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Reads a file descriptor (the read end of a pipe whose write end is closed) to its end.
inline std::string drain(int fd) {
  std::string s;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// How many descriptors the process has open: the entries of /proc/self/fd, less the one that
// reads the listing.
inline std::size_t openfds() {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n > 0 ? n - 1 : 0;
}

// What `body` says when run in a child process whose limit of open files is `limit` ("cannot lower
// the limit" where it cannot be set): a process's limits are its own, so the test's stay as they
// are.
template <class F>
std::string underfilelimit(rlim_t limit, F body) {
  int pipes[2];
  if (::pipe(pipes) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipes[0]);
    const rlimit low{limit, limit};
    const std::string said = ::setrlimit(RLIMIT_NOFILE, &low) == 0 ? std::string(body()) : "cannot lower the limit";
    const ssize_t n = ::write(pipes[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipes[1]);
  const std::string said = drain(pipes[0]);
  ::close(pipes[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

}  // namespace ostrel
