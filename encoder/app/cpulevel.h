// The processor level: which instruction-set level of the kernels this processor can run.
#pragma once

#include <cstdint>

#include "encoder/core/records.h"

namespace ostrel {

// The level (0..6, simdlevel of kernels/simdcfg.h) from the feature words of CPUID leaf 1:
// MMX with integer SSE 1, SSE2 2; with SSE3 the level follows ECX alone: SSSE3 4, else 3, then
// SSE4.1 5, then SSE4.2 6. 0 when the processor has no level the kernels can run.
int cpuidlevel(uint32_t ecx, uint32_t edx);

// Asks the processor (cpuidinfo) and stores its level; rec.result 264 when the level is 0, else 0.
void cpulevel(stagerec& rec, int& simdlevel);

}  // namespace ostrel
