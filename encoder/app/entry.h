// The program entry: start-up, the choice of the run kind, the run and the exit steps.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/app/stagemachine.h"
#include "platform/dialog.h"
#include "platform/dlgtemplate.h"

namespace ostrel {

// The processor count from the text of "NUMBER_OF_PROCESSORS": the integer it holds, read
// free-format; 0 when it holds none.
int readcount(std::string_view text);

// Start-up after the floating-point mode: CPU and wall-clock origins, the program's path (when
// not set yet), the processor count with the multi-threading default (on from 2 processors), the
// stage and report priorities.
void startup(encrun& run);

// The exit steps of both kinds of run: releases the frame source of the run's input kind, the
// adaptive-matrix library and the per-run memory. Only once no worker thread is left.
void exitsteps(encrun& run);

// Everything after the floating-point mode: start-up, the option slots from `args` (args[0] is
// the program's name), the probe, the dialog run (with the progress dialog from `res`) or the
// silent run, the exit steps. A dialog run shows its dialog in the window that `openwin` opens,
// or on the terminal when it opens none (or there is no opener). Returns the exit code.
int encmain(encrun& run, const encstages& stages, const std::vector<std::string>& args,
            std::span<const resource> res, const windowopener& openwin = {});

}  // namespace ostrel
