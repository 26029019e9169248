// The terminal as a view of a dialog: what a user at a terminal sees of a dialog run without a
// window.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace ostrel {

class dialog;

// Echoes the text of one control (the information line) to a file descriptor whenever it
// changes. On a terminal each text replaces the previous one in place; elsewhere each is a line.
// Several echoes may share a terminal: when one of them writes while another's line is open, that
// line is ended first, so it stays readable above the new one.
class consoleecho {
 public:
  // Composes the echoed text from the dialog's state.
  using composer = std::function<std::string(const dialog&)>;

  consoleecho(dialog& dlg, int id, int fd, bool interactive);
  // Echoes compose(dlg) whenever control `id` (or dlgtitle, the title) changes.
  consoleecho(dialog& dlg, int id, composer compose, int fd, bool interactive);
  ~consoleecho();  // stops the echo and ends an open line
  consoleecho(const consoleecho&) = delete;
  consoleecho& operator=(const consoleecho&) = delete;

 private:
  dialog& dlg_;
  int token_;
};

// Shows the dialog's title as the terminal window's title while it lives, whenever the title
// changes (the xterm title sequence); the terminal's own title is saved first and put back at
// the end where the terminal keeps a title stack.
class consoletitle {
 public:
  consoletitle(dialog& dlg, int fd);
  ~consoletitle();
  consoletitle(const consoletitle&) = delete;
  consoletitle& operator=(const consoletitle&) = delete;

 private:
  dialog& dlg_;
  int fd_;
  int token_;
};

// The stop signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGUSR2, whose default would end
// the program at once (leaving its temporary files and an empty output); the program takes them
// as a request to stop instead. SIGPIPE and SIGXFSZ are ignored by the program (a write then
// reports its error).
sigset_t stopsignalset();

// A stop signal that waits to be taken (blocked and pending), else 0.
int stopsignalpending();

// Turns the stop signals (the terminal's interrupt, Ctrl-C, among them) into the window's close request,
// so that the program asks and quits as when its window is closed. The signals are blocked in
// the calling thread and in every thread it creates afterwards (construct it before any worker
// thread starts) and taken by a thread of its own.
// `taken`, when given, is told each signal first (on the signal thread), before the close request.
class closeonsignal {
 public:
  explicit closeonsignal(dialog& dlg, std::function<void(int)> taken = {});
  ~closeonsignal();
  closeonsignal(const closeonsignal&) = delete;
  closeonsignal& operator=(const closeonsignal&) = delete;

 private:
  dialog& dlg_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The stop signals of a run without a window (stopsignalset): blocked in the calling
// thread and in every thread it creates afterwards (construct it before any worker thread
// starts), and taken only when asked, so that a stop is always cooperative. They stay blocked
// after the object: one that arrives from then on waits until the program has ended rather than
// cutting its exit steps short.
class stopsignals {
 public:
  stopsignals();
  stopsignals(const stopsignals&) = delete;
  stopsignals& operator=(const stopsignals&) = delete;

  // A pending stop signal taken, waiting up to `ms` milliseconds for one; 0 when none came.
  int take(int ms);

 private:
  sigset_t set_;
};

// The name of a stop signal ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2"), or
// "signal N".
std::string signalname(int sig);

// A text as a terminal may show it: every control character (C0, DEL and the C1 controls U+0080..
// U+009F), with which a text from a file (a file name, a settings value, a script's message) could
// move the cursor, clear the screen or retitle the terminal, is written as an escape: "\t", "\r",
// "\n" or "\x" and two hex digits ("\x1B"; "\u009B" for a C1 control). With `keeplines` a line
// end stays a line end.
std::string escapecontrols(std::string_view text, bool keeplines = false);

// Ends a line that an in-place echo left open, before other text goes to the terminal.
void consolebreakline();

}  // namespace ostrel
