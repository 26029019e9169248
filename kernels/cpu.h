// The highest instruction-set level this processor can run, for the kernel tests and benchmarks.
// (The encoder's own processor-level rule, with the *CPU setting, lives in its set-up.)
#pragma once

#include <cstdint>

namespace ostrel {

// The level that the feature words of `cpuidinfo` allow: 1 with MMX and integer SSE, 2 with SSE2,
// 3 with SSE3, 4 with SSSE3, 5 with SSE4.1, 6 with SSE4.2, each level needing all before it;
// 0 without MMX and integer SSE.
int cpulevelof(const int32_t (&words)[8]);

// cpulevelof of this processor.
int cpumaxlevel();

}  // namespace ostrel
