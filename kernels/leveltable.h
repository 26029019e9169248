// Level-indexed tables of kernel forms.
//
// A family's table holds one record of function pointers per simdlevel 0..6. Entry 0 is the plain
// C++ reference form. Each higher level starts from the level below it and replaces the members
// its instruction set has a form for, so a member without a form at some level keeps the form of
// the level below (the 8-wide motion compensation, for instance, stays MMX at every level).
// Levels 5 and 6 take level 4's forms, and on a processor with AVX2 (cpuhasavx2) the AVX2 forms of
// a family that has them over those; a level the processor cannot run gets the reference forms.
#pragma once

#include <algorithm>
#include <array>

#include "kernels/cpu.h"

namespace ostrel {

inline constexpr int kernel_levels = 7;

// fills[i] supplies the forms of level i + 1 (nullptr: nothing new at that level); avx2 those of
// levels 5 and 6 on a processor with AVX2.
template <class F>
std::array<F, kernel_levels> buildlevels(const F& ref, std::array<void (*)(F&), 4> fills,
                                         void (*avx2)(F&) = nullptr) {
  std::array<F, kernel_levels> t{};
  const int runnable = cpumaxlevel();
  t[0] = ref;
  for (int level = 1; level <= 4; ++level) {
    t[level] = t[level - 1];
    if (fills[level - 1] != nullptr && level <= runnable) fills[level - 1](t[level]);
  }
  for (int level = 5; level < kernel_levels; ++level) {
    t[level] = t[4];
    if (avx2 != nullptr && level <= runnable && cpuhasavx2()) avx2(t[level]);
  }
  for (int level = 1; level < kernel_levels; ++level)
    if (std::min(level, 4) > runnable) t[level] = ref;
  return t;
}

// The table index for a level: out-of-range levels are clamped.
inline int levelindex(int level) { return std::clamp(level, 0, kernel_levels - 1); }

}  // namespace ostrel
