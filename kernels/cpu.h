// What the running processor can execute, as a kernel level.
#pragma once

namespace ostrel {

// The highest kernel level (simdlevel) whose instructions this processor executes: 1 with MMX and
// integer SSE, 2 with SSE2, 3 with SSE3, 4 with SSSE3, 5 with SSE4.1, 6 with SSE4.2, each level
// also needing every lower one; 0 when not even level 1 runs. Tests, benchmarks and the kernel
// tables use it to avoid a path the processor cannot run.
int cpumaxlevel();

}  // namespace ostrel
