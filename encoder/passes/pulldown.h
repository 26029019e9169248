// The 3:2 pulldown cadence of the pass loops, continued from GOP to GOP: the pattern entries of
// the current GOP's pictures in display order (bit 0 top field first, bit 1 repeat first field),
// the position in the 3, 2, 3, 2 field cycle and the fields displayed before the current GOP.
// The set-up clears it before the first pass; the GOP loops' `setpulldown` keeps it.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

struct pdcadence {
  std::array<int32_t, 36> pattern{};
  int32_t phase = 0;
  uint32_t fields = 0;

  void reset() { *this = pdcadence{}; }
};

}  // namespace ostrel
