// The program entry: start-up, the choice of the run kind, and the run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/app/encrun.h"
#include "encoder/app/stagemachine.h"
#include "platform/dlgtemplate.h"

namespace ostrel {

// What the run-kind probe takes from the command line: the "-ini" value and "-silent".
struct probeopts {
  std::string ini;
  bool silent = false;
};

// Option words match whole, in any case; "-ini" takes the word after it as its value.
probeopts probeargs(const std::vector<std::string>& args);

// The processor count from the text of "NUMBER_OF_PROCESSORS": the integer its first value holds
// (leading blanks skipped; the value ends at a blank, comma or '/'), 0 when it holds none.
int readcount(std::string_view text);

// Start-up after the floating-point mode: CPU and wall-clock origins, the processor count, the
// stage and report priorities.
void startup(encrun& run);

// Everything after the floating-point mode: start-up, the probe, the dialog run (with the
// progress dialog from `res`) or the silent run. Returns the exit code.
int encmain(encrun& run, const encstages& stages, const std::vector<std::string>& args,
            std::span<const resource> res);

}  // namespace ostrel
