// The settings summary of the log: the settings in force for this encode, one line each, so that
// every log records how its stream was made. The set-up appends it to the log (unit 24) right
// after the log banner, once per encode, when a log file was given (`logopening`,
// encoder/app/logopening.h).
//
// Each line is a 23-character label, the value starting in column 24, the value's trailing blanks
// removed; numbers are written without the blanks in front of them. The values are the working
// values after the set-up (`encparams`, `encflags`, the names of `encpaths`), the intra VLC mode
// of the settings, the processor level in force and the priority step of the run control.
#pragma once

#include <string>
#include <vector>

#include "encoder/core/encrun.h"

namespace ostrel {

// The summary's lines in output order. `intravlcmode`: the settings' intra VLC mode (0, 1, 2 =
// automatic); `simdlevel`: the processor level 1..6 (no "CPU:" line otherwise); `prioritystep`:
// the process priority step 1 idle, 2 low, 3 normal, 4 high (no "priority:" line otherwise).
std::vector<std::string> settingslines(const encparams& p, const encflags& f,
                                       const encpaths& paths, int intravlcmode, int simdlevel,
                                       int prioritystep);

// Appends the summary to the open log, with the priority step of `run.job`. False when a line
// could not be written (no further line is tried); the set-up then fails as it does when the
// banner cannot be written ("can't write to log file", 363).
bool logsettings(encrun& run, int intravlcmode, int simdlevel);

// What the information line and the log say when *1PASS (-1pass) was asked for with fewer than
// 1000 frames: the mode the encode runs in instead.
std::string vbr1pshorttext(const encparams& ep, const encflags& ef);

}  // namespace ostrel
