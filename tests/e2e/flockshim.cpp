// flock() as a file system without locks, or another holder of every lock, gives it: preloaded
// into the program under test (LD_PRELOAD). With FLOCKSHIM_ERRNO set to an error number, every
// flock() of a file whose name holds FLOCKSHIM_NAMES (of every file when that is not set) fails
// with that error; any other goes to the C library's.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int fd, int operation) {
  if (const char* err = std::getenv("FLOCKSHIM_ERRNO")) {
    bool hit = true;
    if (const char* names = std::getenv("FLOCKSHIM_NAMES")) {
      char link[64], path[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t n = ::readlink(link, path, sizeof path - 1);
      if (n >= 0) path[n] = '\0';
      hit = n >= 0 && std::strstr(path, names) != nullptr;
    }
    if (hit) {
      errno = std::atoi(err);
      return -1;
    }
  }
  using flockfn = int (*)(int, int);
  static const flockfn real = reinterpret_cast<flockfn>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}
