// The vertical mask and shift of a source frame (*MASK_SHIFT, *MASK_VALUE): moves the picture up
// or down by a number of lines and blanks lines at its top and bottom, for sources with black or
// noisy borders or a vertical offset.
#pragma once

#include <cstdint>

#include "encoder/core/records.h"

namespace ostrel {

// Shifts the frame in place by m.shift lines (positive up, negative down), filling the uncovered
// lines, then fills m.top lines at the top and m.bottom lines at the bottom, with the fill bytes
// m.fill (Y, U, V). width is the luma width (also the line length), height the coded luma height;
// chroma planes are width / 2 wide and height / 2 (4:2:0) or height (4:2:2) high. In 4:2:0 a
// count of lines moves and blanks half as many chroma lines (an odd count half a chroma line
// more). Every move and fill is cut to its plane, so any count is safe: a shift or mask of the
// picture height or more leaves the whole plane filled.
void maskshift(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height, bool chroma422,
               const maskcfg& m);

}  // namespace ostrel
