/*
 * Advances the pulldown cycle over one GOP's pictures and tallies their displayed fields.
 */
#include "encoder/passes/pulldown.h"

namespace ostrel {

void setpulldown(pdcadence& pd, int n) {
  pd.pattern.fill(0);
  // Taken before the loop, so it excludes this GOP's own fields.
  pd.fields = pd.fieldtotal;
  if (n < 1 || n > maxgoppics) return;
  for (int i = 0; i < n; ++i) {
    pd.phase = pd.phase % 4 + 1;  // 1, 2, 3, 4, 1, ...
    const auto place = static_cast<std::size_t>(pd.phase - 1);
    pd.pattern[static_cast<std::size_t>(i)] = pdentries[place];
    pd.fieldtotal += static_cast<uint32_t>(pdfields[place]);
  }
}

}  // namespace ostrel
