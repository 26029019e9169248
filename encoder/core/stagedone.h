// The report of a stage's result: the next command, or the error's message and the end of the
// run.
#pragma once

#include "encoder/core/encrun.h"

namespace ostrel {

// On the record's result: -1 changes nothing; 0 stores command 11 and wakes the loop; any other
// code shows its message (when it has one), then stores command 0, exit code 1 and run state
// "finished", and wakes the loop. The report thread's routine after the set-up, and a plain call
// of the stages.
void stagedone(encrun& run, stagerec& rec);

}  // namespace ostrel
