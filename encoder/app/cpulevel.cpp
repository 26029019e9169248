#include "encoder/app/cpulevel.h"

#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

bool bit(uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

int cpuidlevel(uint32_t ecx, uint32_t edx) {
  int level = 0;
  // The level-1 kernels use the integer SSE instructions besides MMX: MMX alone runs none of them.
  if (bit(edx, 23) && bit(edx, 25)) level = 1;
  if (bit(edx, 26)) level = 2;
  if (bit(ecx, 0)) {
    level = bit(ecx, 9) ? 4 : 3;
    if (bit(ecx, 19)) level = 5;
    if (bit(ecx, 20)) level = 6;
  }
  return level;
}

void cpulevel(stagerec& rec, int& simdlevel) {
  int32_t words[8] = {};
  cpuidinfo(words);
  simdlevel = cpuidlevel(static_cast<uint32_t>(words[0]), static_cast<uint32_t>(words[1]));
  rec.result = simdlevel == 0 ? 264 : 0;
}

}  // namespace ostrel
