// The list boxes of the preview pages: one item per entry of the chapter, zone and pan-scan
// lists, in list order, with fixed-width fields and no trailing blanks.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

struct guirun;

// The frame right-aligned in 8 characters.
std::string chapteritem(int32_t frame);
// The start frame in 8 characters, " | " and the factor with one decimal in 3 characters.
std::string zoneitem(int32_t frame, float factor);
// The frame in 8 characters, " | " and the offset right-aligned in 5 characters.
std::string panscanitem(int32_t frame, int32_t offset);

// Empty list box 1604 of page 108 (1702 of 109, 1821 of 110) and add one item per entry.
void fillchapterbox(guirun& g);
void fillzonebox(guirun& g);
void fillpanscanbox(guirun& g);

}  // namespace ostrel
