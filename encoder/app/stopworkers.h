// Stopping the threads of a running encode early (fatal file error, quit, end of a silent run).
#pragma once

#include "encoder/app/encrun.h"

namespace ostrel {

// Waits up to one second for the reader thread (it stops by itself once keep-going is false),
// asks the picture threads and then the stage thread to stop and waits a bounded time for each,
// then sleeps 100 ms. Call it on the user-interface thread (the main thread of a silent run).
void stopworkers(encrun& run);

// How long stopworkers waits for the picture threads together, and for the stage thread.
inline constexpr int stopwaitms = 2000;

}  // namespace ostrel
