// Message boxes. Every question and notice box of the programs goes through msgbox(), which
// hands it to the answerer in force: the terminal now, a window later, a script in tests.
#pragma once

#include <functional>
#include <string>

namespace ostrel {

class dialog;

// Box styles, to be combined.
enum : int {
  mb_ok = 0x0,
  mb_yesno = 0x4,
  mb_iconwarning = 0x30,
  mb_iconinfo = 0x40,
  mb_foreground = 0x10000,
};

struct msgboxrequest {
  const dialog* owner = nullptr;
  std::string text;
  std::string title;
  int style = mb_ok;
};

using msgboxanswerer = std::function<int(const msgboxrequest&)>;

// Shows a box and returns the answer: idok, idyes or idno.
int msgbox(const dialog* owner, const std::string& text, const std::string& title, int style);

// Replaces the answerer; an empty function restores the terminal one.
void setmsgboxanswerer(msgboxanswerer fn);

// The terminal answerer over the file descriptors `in` and `out`: writes the title and the text
// to `out`; a yes/no question reads a line from `in` when both are terminals or `force` says so
// ("y" or "yes" in any case: yes, anything else: no). Without a terminal, or at the end of the
// input, a question gets its default answer, yes, as the first button of a box is its default.
int terminalanswer(const msgboxrequest& r, int in, int out, bool force = false);

}  // namespace ostrel
