#include "kernels/cpu.h"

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

}  // namespace ostrel
