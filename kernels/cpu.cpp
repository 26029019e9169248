#include "kernels/cpu.h"

#include <cstdint>

#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

int probelevel() {
  int32_t words[8] = {};
  cpuidinfo(words);
  const auto ecx = static_cast<uint32_t>(words[0]);
  const auto edx = static_cast<uint32_t>(words[1]);
  auto has = [](uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; };
  // Each step needs all the steps below it.
  const bool steps[] = {
      has(edx, 23) && has(edx, 25),  // 1: MMX and integer SSE
      has(edx, 26),                  // 2: SSE2
      has(ecx, 0),                   // 3: SSE3
      has(ecx, 9),                   // 4: SSSE3
      has(ecx, 19),                  // 5: SSE4.1
      has(ecx, 20),                  // 6: SSE4.2
  };
  int level = 0;
  for (bool ok : steps) {
    if (!ok) break;
    ++level;
  }
  return level;
}

}  // namespace

int cpumaxlevel() {
  static const int level = probelevel();
  return level;
}

}  // namespace ostrel
