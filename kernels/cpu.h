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

// Whether the AVX2 forms can run: AVX and OSXSAVE in CPUID leaf 1 ECX (bits 28, 27), the system
// saving the SSE and AVX registers (XCR0 bits 1 and 2) and AVX2 in leaf 7 EBX (bit 5). The AVX2
// forms are no level of their own: the tables put them in levels 5 and 6 on such a processor.
bool avx2of(uint32_t leaf1ecx, uint64_t xcr0, uint32_t leaf7ebx);

// avx2of of this processor and system.
bool cpuhasavx2();

}  // namespace ostrel
