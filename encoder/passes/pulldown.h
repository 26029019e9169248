// The 3:2 pulldown cadence of the pass loops, continued from GOP to GOP: the pattern entries of
// the current GOP's pictures in display order (bit 0 top_field_first, bit 1 repeat_first_field),
// the position in the 3, 2, 3, 2 field cycle and the fields displayed before the current GOP.
//
// One cadence lives for the whole encode: it is cleared once before the first pass and never
// again, so the second GOP of the stream continues the cycle where the first left it. The GOP
// loops' `setpulldown` advances it once per GOP laid out (a GOP coded again keeps its entries);
// the second pass instead puts back the entries and the field count that the database GOP header
// carries. The picture coders read the entry of their temporal reference for picture_coding_
// extension (`putpicext`), the header writer the field count for the GOP's time code
// (`putseqhdr`).
#pragma once

#include <array>
#include <cstdint>

#include "encoder/core/passrecs.h"

namespace ostrel {

// Pattern entries and field counts of the four places of the cycle: 3 (top field first, repeated:
// 3 fields), 0 (2 fields), 2 (bottom field first, repeated: 3 fields), 1 (top field first: 2
// fields). Four pictures take ten fields.
inline constexpr std::array<int32_t, 4> pdentries = {3, 0, 2, 1};
inline constexpr std::array<int32_t, 4> pdfields = {3, 2, 3, 2};

// Gives the n pictures (1..36) of the GOP just laid out their pattern entries in display order,
// continuing the cycle: clears every entry, sets the field count to the fields displayed so far,
// then advances the cycle by one place per picture. A count outside 1..36 lays out no picture:
// the entries are cleared, the field count set, the cycle left where it is.
void setpulldown(pdcadence& pd, int n);

}  // namespace ostrel
