// Stopping the threads of a running encode early (fatal file error, quit, end of a silent run).
#pragma once

#include "encoder/core/encrun.h"

namespace ostrel {

// Asks the reader's worker to stop and waits up to one second for it (its read stops early once
// keep-going is false), asks the picture workers and then the stage thread to stop (each
// finishes what it runs and starts nothing more) and waits a bounded time for each,
// then sleeps 100 ms. Call it on the user-interface thread (the main thread of a silent run).
void stopworkers(encrun& run);

// How long stopworkers waits for the picture threads together, and for the stage thread.
inline constexpr int stopwaitms = 2000;

}  // namespace ostrel
