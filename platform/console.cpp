#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/dialog.h"
#include "platform/files.h"

namespace ostrel {

namespace {

// The terminal line that an in-place echo keeps open.
std::mutex g_m;
int g_openfd = -1;  // under g_m


void breakline_locked() {
  if (g_openfd >= 0) writefd(g_openfd, "\n");
  g_openfd = -1;
}

}  // namespace

void consolebreakline() {
  std::lock_guard lk(g_m);
  breakline_locked();
}

consoleecho::consoleecho(dialog& dlg, int id, int fd, bool interactive) : dlg_(dlg) {
  token_ = dlg.listen([&dlg, id, fd, interactive](int changed) {
    if (changed != id) return;
    std::string text = dlg.gettext(id);
    std::lock_guard lk(g_m);
    if (interactive) {
      writefd(fd, "\r" + text + "\x1b[K");  // carriage return, text, erase to the line's end
      g_openfd = fd;
    } else {
      writefd(fd, text + "\n");
    }
  });
}

consoleecho::~consoleecho() {
  dlg_.unlisten(token_);
  consolebreakline();
}

closeonsignal::closeonsignal(dialog& dlg) : dlg_(dlg) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    timespec tick{0, 100 * 1000 * 1000};
    while (!done_.load()) {
      if (sigtimedwait(&set, nullptr, &tick) > 0) dlg_.userclose();
    }
  });
}

closeonsignal::~closeonsignal() {
  done_.store(true);
  thread_.join();
  // The signals stay blocked: one that arrives from now on waits until the program has ended
  // rather than cutting its exit steps short.
}

}  // namespace ostrel
