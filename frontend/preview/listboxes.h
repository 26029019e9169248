// The list boxes of the preview pages: one item per entry of the chapter, zone and pan-scan
// lists, in list order (the items as the dialog refresh writes them, frontend/shell/refresh.h).
#pragma once

namespace ostrel {

struct guirun;

// Empty list box 1604 of page 108 (1702 of 109, 1821 of 110) and add one item per entry.
void fillchapterbox(guirun& g);
void fillzonebox(guirun& g);
void fillpanscanbox(guirun& g);

}  // namespace ostrel
