// Floating-point mode of the process.
#pragma once

namespace ostrel {

// Sets flush-to-zero and, where the processor supports it, denormals-are-zero in the SSE control
// word of the calling thread. Called first thing at start-up: threads created afterwards inherit
// the mode from their creator, so it must come before any thread starts.
void setfpmode();

}  // namespace ostrel
