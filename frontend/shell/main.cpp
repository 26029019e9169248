// The front-end program: the shell's routines, the dialog templates and the window view.
#include "frontend/shell/entry.h"
#include "platform/fpmode.h"
#include "platform/qtview.h"
#include "resources/resources.h"

int main() {
  ostrel::setfpmode();  // first: every thread inherits the mode from its creator
  auto run = std::make_unique<ostrel::guirun>();
  const ostrel::guiroutines routines = ostrel::shellroutines();
  return ostrel::guimain(*run, routines, ostrel::pavluneresources(), ostrel::openwindow);
}
