/*
 * Explains open failures caused by a want of file descriptors. nodescriptor() probes with a
 * throwaway open to see whether descriptors are still short. roomforfiles() counts unused
 * descriptor numbers below the soft limit. nofilefor() turns these into a message with the held
 * count and the limit, and openreason() falls back to the plain error text.
 */
#include "platform/openfiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace ostrel {

bool wantofdescriptors(int err) { return err == EMFILE || err == ENFILE; }

fileroom roomforfiles(std::size_t want) {
  fileroom room;
  rlimit lim{};
  // Without a readable or finite limit the room stays unlimited, and nofilefor() then adds no
  // numbers.
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return room;
  room.limited = true;
  room.limit = static_cast<std::size_t>(lim.rlim_cur);
  // A number below the limit that names no open file is one the system can still give out.
  const std::size_t last = room.limit < static_cast<std::size_t>(INT_MAX) ? room.limit : static_cast<std::size_t>(INT_MAX);
  // The scan stops once `want` free numbers are found, so nofilefor() probes only up to the first
  // free one.
  for (std::size_t fd = 0; fd < last && room.free < want; ++fd)
    if (::fcntl(static_cast<int>(fd), F_GETFD) == -1 && errno == EBADF) ++room.free;
  return room;
}

int nodescriptor() {
  const int fd = ::open("/", O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  // Only EMFILE or ENFILE are passed on; any other failure gives 0, which nofilefor() treats as no
  // shortage and answers with empty text.
  return wantofdescriptors(errno) ? errno : 0;
}

std::string nofilefor(const std::string& what) {
  const int err = nodescriptor();
  if (err == ENFILE) return std::string(std::strerror(err)) + " (" + what + " needs one open file and the system's table of open files is full)";
  if (err != EMFILE) return {};
  const fileroom room = roomforfiles(1);
  std::string why = std::strerror(err);
  if (!room.limited || room.free > 0) return why;  // a descriptor went free since: no numbers to tell
  return why + " (" + what + " needs one open file beside the " + std::to_string(room.held()) +
         " the program holds open, over the limit of open files, " + std::to_string(room.limit) + ")";
}

std::string openreason(int err, const std::string& what) {
  if (wantofdescriptors(err)) {
    if (std::string want = nofilefor(what); !want.empty()) return want;
  }
  return err != 0 ? std::strerror(err) : "the system gives no reason";
}

}  // namespace ostrel
