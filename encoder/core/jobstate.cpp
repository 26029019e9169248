#include "encoder/core/jobstate.h"

namespace ostrel {

void jobstate::storecommand(int cmd) {
  std::lock_guard lk(commandm_);
  if (fatal_.load()) return;  // the first fatal file error has ended the run
  if (cmd == cmd_fatal) fatal_.store(true);
  command_.store(cmd);
}

void jobstate::takecommand() {
  std::lock_guard lk(commandm_);
  command_.store(cmd_none);
}

void jobstate::wake() {
  // The dialog's window takes its messages from this queue. A silent run has no loop to wake.
  if (dialogrun) queue.post(message{});
}

void jobstate::showinfo(std::string_view text) {
  if (dialogrun && dlg) dlg->settext(ctl_infoline, text);
}

}  // namespace ostrel
