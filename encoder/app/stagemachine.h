// The stage machine: one encode driven as a chain of stages, by the message loop in a dialog
// run or by plain calls in a silent run.
//
//   10 set-up (on the user-interface thread), then the report of its result (`stagedone`)
//   11 first stage (`pass1job`)         12 second stage (`pass2job`)
//   98 fatal file error: exit code 1, stop the workers, then as 99
//   99 close the files, delete the temporary files, the end of the run (`encdone`)
//
// The stages are handed over as a table, so that the program wires the real ones and tests run
// the real loop with scripted ones.
#pragma once

#include <functional>

#include "encoder/core/encrun.h"

namespace ostrel {

struct encstages {
  std::function<void(stagerec&)> setupenc;
  std::function<void(stagerec&)> stagedone;
  std::function<void(stagerec&)> pass1job;
  std::function<void(stagerec&)> pass2job;
  std::function<void(stagerec&)> encdone;
};

// The dialog run from the first command on: the progress dialog is loaded and shown (`job.dlg`);
// runs the message loop until it quits and takes the dialog down. Returns the exit code.
int rundialog(encrun& run, const encstages& stages);

// The silent run: the set-up and its report called on this thread, each pass on a stage thread
// that this thread waits for; always ends with the end routine. `stopsignal` is asked for a stop
// signal after the set-up and while a pass runs (it may wait up to the milliseconds given): a
// signal stops the run cooperatively (exit code 1, the stop noted in the log). Returns the exit code.
int runsilent(encrun& run, const encstages& stages,
              const std::function<int(int)>& stopsignal = [](int) { return 0; });

// The window's close request, and the quit button: while the encode runs it asks the quit
// question (No changes nothing; Yes sets exit code 1); during a message, a countdown or a quit it
// quits at once. Quitting stops the workers, closes the run's files, deletes the temporary files
// and posts the quit message. User-interface thread.
void closerequest(encrun& run);

// The quit question of the close request.
inline constexpr const char* quitquestion = "encoding in progress, quit anyway ?";
inline constexpr const char* quittitle = "QV message";

}  // namespace ostrel
