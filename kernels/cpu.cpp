/*
 * Works out from the raw CPUID feature bits how many kernel levels this processor reaches and
 * whether the AVX2 forms can run. cpulevelof and avx2of depend only on the register values passed
 * in, so tests can feed them chosen words. cpumaxlevel and cpuhasavx2 query the processor once, on
 * their first call, and keep the answer in a function-local static.
 */
#include "kernels/cpu.h"

#include <cpuid.h>

#include "kernels/simdcfg.h"

namespace ostrel {

int cpulevelof(const int32_t (&words)[8]) {
  const auto ecx = static_cast<uint32_t>(words[0]);
  const auto edx = static_cast<uint32_t>(words[1]);
  const bool has[6] = {
      (edx >> 23 & 1) && (edx >> 25 & 1),  // MMX, SSE (its integer instructions on MMX registers)
      (edx >> 26 & 1) != 0,                // SSE2
      (ecx & 1) != 0,                      // SSE3
      (ecx >> 9 & 1) != 0,                 // SSSE3
      (ecx >> 19 & 1) != 0,                // SSE4.1
      (ecx >> 20 & 1) != 0,                // SSE4.2
  };
  int level = 0;
  while (level < 6 && has[level]) ++level;
  return level;
}

int cpumaxlevel() {
  static const int level = [] {
    int32_t words[8] = {};
    cpuidinfo(words);
    return cpulevelof(words);
  }();
  return level;
}

bool avx2of(uint32_t leaf1ecx, uint64_t xcr0, uint32_t leaf7ebx) {
  const bool avx = (leaf1ecx >> 28 & 1) != 0 && (leaf1ecx >> 27 & 1) != 0;
  return avx && (xcr0 & 6) == 6 && (leaf7ebx >> 5 & 1) != 0;
}

bool cpuhasavx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const uint32_t ecx1 = c;
    uint64_t xcr0 = 0;
    if ((ecx1 >> 27 & 1) != 0) {  // XGETBV exists only with OSXSAVE
      uint32_t lo = 0, hi = 0;
      asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      xcr0 = (uint64_t{hi} << 32) | lo;
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return avx2of(ecx1, xcr0, b);
  }();
  return has;
}

}  // namespace ostrel
