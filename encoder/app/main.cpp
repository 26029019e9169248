// The encoder program: wires the real stages into the entry and ends with its exit code.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/app/entry.h"
#include "encoder/app/setupenc.h"
#include "encoder/core/stagedone.h"
#include "encoder/core/stopworkers.h"
#include "encoder/passes/passjobs.h"
#include "platform/fpmode.h"
#include "platform/qtview.h"
#include "platform/threads.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
  ostrel::setfpmode();  // first: every thread inherits the mode from its creator

  auto run = std::make_unique<ostrel::encrun>();
  ostrel::encrun& r = *run;
  ostrel::encstages stages{
      [&r](ostrel::stagerec& rec) { ostrel::setupenc(r, rec); },
      [&r](ostrel::stagerec& rec) { ostrel::stagedone(r, rec); },
      [&r](ostrel::stagerec& rec) { ostrel::pass1job(r, rec); },
      [&r](ostrel::stagerec& rec) { ostrel::pass2job(r, rec); },
      [&r](ostrel::stagerec& rec) { ostrel::encdone(r, rec); },
  };
  // A dialog run on a desktop shows its progress dialog in a window.
  int code = ostrel::encmain(r, stages, std::vector<std::string>(argv, argv + argc),
                             ostrel::ostrelresources(), ostrel::openwindow);

  // A worker that did not reach a safe point in time must not outlive the run's records: leave
  // without destroying them.
  if (!ostrel::waitlivethreads(ostrel::stopwaitms)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
