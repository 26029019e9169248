/*
 * Shows a dialog on a terminal: echoes of one control's text, the window title, and the stop
 * signals, which are either turned into the dialog's close request or taken on demand. The echo
 * and title writers are dialog listeners that escape their text and write it under one mutex. That
 * mutex also guards the single open in-place line, so an echo writing to a shared terminal first
 * ends the line another echo left open.
 */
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

// The terminal line that an in-place echo keeps open, and the echo that wrote it.
std::mutex g_m;
// -1 means no line is open; only an interactive echo sets it after writing, and a newline clears
// it.
int g_openfd = -1;                // under g_m
const void* g_owner = nullptr;    // under g_m

// The caller holds g_m. The newline goes to the descriptor holding the open line, not the
// caller's; with no line open nothing is written.
void breakline_locked() {
  if (g_openfd >= 0) writefd(g_openfd, "\n");
  g_openfd = -1;
  g_owner = nullptr;
}

// A text as the terminal gets it on one line.
std::string printable(const std::string& s) { return escapecontrols(s); }

}  // namespace

std::string escapecontrols(std::string_view text, bool keeplines) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && keeplines) {
      out.push_back('\n');
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(text[++i]);  // a C1 control in UTF-8
      out += "\\u00";
      out.push_back(hex[d >> 4]);
      out.push_back(hex[d & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// The signals that stop a run cooperatively.
constexpr int stopsigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

}  // namespace

sigset_t stopsignalset() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : stopsigs) sigaddset(&set, sig);
  return set;
}

// It only looks, so the signal stays pending; with several pending, the first in stopsigs order
// wins, and a failing sigpending counts as none.
int stopsignalpending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (const int sig : stopsigs) {
    if (sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

void consolebreakline() {
  std::lock_guard lk(g_m);
  breakline_locked();
}

consoleecho::consoleecho(dialog& dlg, int id, int fd, bool interactive)
    : consoleecho(dlg, id, [id](const dialog& d) { return d.gettext(id); }, fd, interactive) {}

consoleecho::consoleecho(dialog& dlg, int id, composer compose, int fd, bool interactive)
    : dlg_(dlg) {
  token_ = dlg.listen([this, &dlg, id, compose = std::move(compose), fd, interactive](int changed) {
    if (changed != id) return;
    const std::string text = printable(compose(dlg));
    std::lock_guard lk(g_m);
    // Any other echo's open line is ended first; \r returns to the line start and the erase clears
    // what a longer text left, so 5% written over 100% does not read 5%0%.
    if (interactive) {
      if (g_openfd >= 0 && g_owner != this) breakline_locked();
      writefd(fd, "\r" + text + "\x1b[K");  // carriage return, text, erase to the line's end
      g_openfd = fd;
      g_owner = this;
    } else {
      writefd(fd, text + "\n");
    }
  });
}

// After unlisten no listener of this echo runs, since the dialog holds its listener lock while
// they run; then the open line is ended, whichever echo left it.
consoleecho::~consoleecho() {
  dlg_.unlisten(token_);
  consolebreakline();
}

consoletitle::consoletitle(dialog& dlg, int fd) : dlg_(dlg), fd_(fd) {
  {
    std::lock_guard lk(g_m);
    writefd(fd_, "\x1b[22;0t");  // save the terminal's title on its stack
  }
  token_ = dlg.listen([&dlg, fd](int changed) {
    if (changed != dlgtitle) return;
    // Escaping keeps a BEL or ESC inside the title from ending the sequence early.
    const std::string text = "\x1b]0;" + printable(dlg.title()) + "\x07";
    std::lock_guard lk(g_m);
    writefd(fd, text);
  });
}

consoletitle::~consoletitle() {
  dlg_.unlisten(token_);
  std::lock_guard lk(g_m);
  writefd(fd_, "\x1b[23;0t");  // and put it back
}

closeonsignal::closeonsignal(dialog& dlg, std::function<void(int)> taken) : dlg_(dlg) {
  const sigset_t set = stopsignalset();
  // The mask is set before the thread starts, so the thread inherits it and sigtimedwait collects
  // the signals instead of their default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set, taken = std::move(taken)] {
    // The 100 ms timeout lets the loop see done_, so the destructor's join returns within about a
    // tick.
    timespec tick{0, 100 * 1000 * 1000};
    while (!done_.load()) {
      if (const int sig = sigtimedwait(&set, nullptr, &tick); sig > 0) {
        if (taken) taken(sig);
        dlg_.userclose();
      }
    }
  });
}

stopsignals::stopsignals() : set_(stopsignalset()) {
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int stopsignals::take(int ms) {
  // For example 1500 ms becomes 1 s and 500000000 ns, and 0 only polls; a timeout gives -1,
  // reported as 0.
  const timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000 * 1000};
  const int sig = sigtimedwait(&set_, nullptr, &wait);
  return sig > 0 ? sig : 0;
}

std::string signalname(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "signal " + std::to_string(sig);
  }
}

closeonsignal::~closeonsignal() {
  done_.store(true);
  thread_.join();
  // The signals stay blocked: one that arrives from now on waits until the program has ended
  // rather than cutting its exit steps short.
}

}  // namespace ostrel
