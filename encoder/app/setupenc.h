// The set-up of one encode: the body of command 10.
#pragma once

#include "encoder/app/encrun.h"

namespace ostrel {

// Prepares the encode on the user-interface thread, before any worker thread exists, and leaves
// 0 (go on) or an error code in `rec.result`; the caller hands the record to `stagedone` in every
// case. The steps of the set-up (settings, command line, input, checks, files, memory, header
// values) are added here by the work that builds them; for now it has none and lets the run go on.
void setupenc(encrun& run, stagerec& rec);

}  // namespace ostrel
