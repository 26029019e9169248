/*
 * Wraps Linux process facilities: the program's path from /proc/self/exe, nice levels set thread
 * by thread, a check of whether a negative nice level is allowed, and starting programs with
 * posix_spawn. spawnwait blocks until its child ends. childprocess starts a detached child and
 * reaps it later in waitfor, through a pidfd when the kernel gives one and by polling waitpid
 * otherwise.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

extern char** environ;

namespace ostrel {

std::string progpath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink does not report truncation, so a result that fills the whole buffer is treated as
  // unknown, as is an error.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string progdir() {
  const std::string path = progpath();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool setprocpriority(int pclass) {
  int nice = 0;
  switch (pclass) {
    case pclass_idle: nice = 19; break;
    case pclass_belownormal: nice = 10; break;
    case pclass_normal: nice = 0; break;
    case pclass_abovenormal: nice = -5; break;
    default: return false;
  }
  // On Linux a nice level belongs to a thread: change every thread of the process.
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
  // Without the task list only the calling thread, which 0 names here, is changed.
  if (!tasks) return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
  bool ok = true;
  while (const dirent* e = ::readdir(tasks.get())) {
    char* end = nullptr;
    const long tid = std::strtol(e->d_name, &end, 10);
    // Skips ".", "..", and any name that is not wholly a positive number.
    if (end == e->d_name || *end != '\0' || tid <= 0) continue;
    // A thread that ended after the listing also fails here and makes the result false.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) ok = false;
  }
  return ok;
}

bool mayraisepriority(int nice, uint64_t capeff, uint64_t nicelimit) {
  constexpr int cap_sys_nice = 23;
  // Bit 23 of the effective set is CAP_SYS_NICE.
  if (nice >= 0 || (capeff >> cap_sys_nice) & 1) return true;
  // The lowest level allowed is 20 less the limit, so -5 needs a limit of at least 25.
  return nicelimit >= static_cast<uint64_t>(20 - nice);
}

bool mayraisepriority(int nice) {
  uint64_t capeff = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) {
      // The value after the 7 characters of "CapEff:" is hexadecimal; a missing line leaves no
      // capabilities.
      capeff = std::strtoull(line.c_str() + 7, nullptr, 16);
      break;
    }
  }
  rlimit lim{};
  // A failed query counts as a limit of 0.
  const uint64_t nicelimit = ::getrlimit(RLIMIT_NICE, &lim) == 0 ? static_cast<uint64_t>(lim.rlim_cur) : 0;
  return mayraisepriority(nice, capeff, nicelimit);
}

std::optional<std::string> envvar(const std::string& name, std::size_t maxlen) {
  const char* v = std::getenv(name.c_str());
  std::string value;
  if (v) {
    value = v;
  } else if (name == "NUMBER_OF_PROCESSORS") {
    value = std::to_string(onlinecpus());
  } else {
    return std::nullopt;
  }
  if (value.size() > maxlen) value.resize(maxlen);
  return value;
}

int onlinecpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int spawnwait(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // EINTR retries the wait; any other error gives -1 even though the child was started.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<childprocess> childprocess::start(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty() || path[0] != '/') return nullptr;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (::posix_spawn_file_actions_init(&fa) != 0) return nullptr;
  if (::posix_spawnattr_init(&at) != 0) {
    ::posix_spawn_file_actions_destroy(&fa);
    return nullptr;
  }
  // Every signal back to its default and none blocked, whatever this process's threads chose.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The chain stops at the first step that fails. The child gets /dev/null as input, has every
  // descriptor from 3 up closed, and gets its own session.
  bool ok = ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addclosefrom_np(&fa, 3) == 0 && ::posix_spawnattr_setsigmask(&at, &none) == 0 &&
            ::posix_spawnattr_setsigdefault(&at, &all) == 0 &&
            ::posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) == 0;
  pid_t pid = 0;
  if (ok) ok = ::posix_spawn(&pid, path.c_str(), &fa, &at, argv.data(), environ) == 0;
  ::posix_spawnattr_destroy(&at);
  ::posix_spawn_file_actions_destroy(&fa);
  if (!ok) return nullptr;
  // A pidfd lets waitfor sleep in poll; when the call fails (-1), waitfor polls waitpid instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<childprocess>(new childprocess(pid, pidfd));
}

childprocess::~childprocess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool childprocess::waitfor(int ms) {
  if (ended_) return true;
  int status = 0;
  pid_t reaped = -1;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    // On a timeout or a poll error the child stays unreaped. A readable pidfd means the child has
    // exited, so the waitpid that follows returns at once.
    if (::poll(&p, 1, ms) <= 0) return false;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  } else {
    // No descriptor for the process: look every 20 ms.
    for (int waited = 0; (reaped = ::waitpid(pid_, &status, WNOHANG)) == 0; waited += 20) {
      if (waited >= ms) return false;
      ::usleep(20000);
    }
  }
  // A failed waitpid still ends the wait, with exit code -1; ended_ makes later calls return true
  // at once.
  exitcode_ = reaped == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended_ = true;
  return true;
}

}  // namespace ostrel

namespace ostrel {

std::uint64_t physicalmemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

}  // namespace ostrel
