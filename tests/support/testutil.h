// Helpers of the test suites: a temporary folder, an environment variable kept, a bounded wait for a condition, the lines of a
// text file and everything a pipe holds.
#pragma once

#include <stdlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Where a child of underfilelimit sets its limit of open files: `free` descriptors left to open
// below it. The limit is the number of the first free descriptor past them (the lowest numbers are
// given out first), so that the process holds the rest below it; descriptors it holds above that
// number stay open and count for nothing under the limit.
struct leavefree {
  std::size_t free = 0;
};

// The limit of open files under which this process can open exactly `free` more descriptors.
inline rlim_t limitleaving(std::size_t free) {
  std::size_t seen = 0;
  for (int fd = 0;; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (seen == free) return static_cast<rlim_t>(fd);
    ++seen;
  }
}

// Runs `body` with `limit` (called with the answer's descriptor in place) as the limit of open
// files of a child process, and gives what it says ("cannot lower the limit" where it cannot be
// set): a process's limits are its own, so the test's stay as they are. The child answers through
// the lowest descriptor free, so that it leaves no gap below those it took from the test.
template <class L, class F>
std::string inchildunder(L limitof, F body) {
  int pipes[2];
  if (::pipe(pipes) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipes[0]);
    const int answer = ::dup(pipes[1]);
    ::close(pipes[1]);
    const rlim_t limit = limitof();
    const rlimit low{limit, limit};
    const std::string said = ::setrlimit(RLIMIT_NOFILE, &low) == 0 ? std::string(body(limit)) : "cannot lower the limit";
    const ssize_t n = ::write(answer, said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipes[1]);
  const std::string said = drain(pipes[0]);
  ::close(pipes[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

// What `body` says when run in a child process whose limit of open files is `limit`.
template <class F>
std::string underfilelimit(rlim_t limit, F body) {
  return inchildunder([limit] { return limit; }, [&body](rlim_t) { return body(); });
}

// What `body` says when run in a child process whose limit of open files leaves it `free.free`
// descriptors to open; the body is given the limit.
template <class F>
std::string underfilelimit(leavefree free, F body) {
  return inchildunder([free] { return limitleaving(free.free); }, body);
}

}  // namespace ostrel
