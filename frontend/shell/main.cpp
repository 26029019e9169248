// The front-end program: the shell's routines, the dialog templates and the window view.
#include <cstdio>
#include <cstdlib>

#include "frontend/preview/scan.h"
#include "frontend/shell/entry.h"
#include "platform/fpmode.h"
#include "platform/qtview.h"
#include "platform/threads.h"
#include "resources/resources.h"

int main() {
  ostrel::setfpmode();  // first: every thread inherits the mode from its creator
  auto run = std::make_unique<ostrel::guirun>();
  const ostrel::guiroutines routines = ostrel::shellroutines();
  const int code = ostrel::guimain(*run, routines, ostrel::pavluneresources(), ostrel::openwindow);
  // A scan thread still inside the frame server must not outlive the run's records: leave
  // without destroying them.
  if (!ostrel::waitlivethreads(ostrel::scdwaitms)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
