/*
 * Routes each message box to the answerer in force, which is copied under a mutex and called
 * unlocked, or otherwise to the terminal answerer on standard input and error. A notice is printed
 * and answered idok. A question without a terminal is answered yes; with one, it reads a line byte
 * by byte, lowercased and trimmed.
 */
#include "platform/msgbox.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/msgqueue.h"

namespace ostrel {

namespace {

std::mutex g_m;
msgboxanswerer g_fn;  // under g_m


}  // namespace

int msgbox(const dialog* owner, const std::string& text, const std::string& title, int style) {
  msgboxrequest r{owner, text, title, style};
  msgboxanswerer fn;
  {
    std::lock_guard lk(g_m);
    fn = g_fn;
  }
  if (fn) return fn(r);
  consolebreakline();
  return terminalanswer(r, STDIN_FILENO, STDERR_FILENO);
}

void setmsgboxanswerer(msgboxanswerer fn) {
  std::lock_guard lk(g_m);
  g_fn = std::move(fn);
}

int terminalanswer(const msgboxrequest& r, int in, int out, bool force) {
  // Only the low four bits hold the button kind, so icon and foreground bits are ignored: mb_yesno
  // | mb_iconwarning is 0x34, and 0x34 & 0xF is 4, a question.
  bool question = (r.style & 0xF) == mb_yesno;
  std::string text = escapecontrols(r.title + ": " + r.text, true);
  if (!question) {
    writefd(out, text + "\n");
    return idok;
  }
  bool ask = force || (::isatty(in) && ::isatty(out));
  if (!ask) {
    writefd(out, text + " yes\n");
    return idyes;
  }
  writefd(out, text + " (y/n) ");
  std::string line;
  for (;;) {
    char ch;
    ssize_t n = ::read(in, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read error or end of input before a newline counts as yes, whatever was typed so far.
    if (n <= 0) return idyes;
    if (ch == '\n') break;
    line.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line == "y" || line == "yes" ? idyes : idno;
}

}  // namespace ostrel
