// The Preview/PanScan page (page 110): the positions of the 4:3 window in a 16:9 picture, each a
// frame and a horizontal offset in sixteenths of a pixel, tried on the current frame with the
// offset edit and its arrows, and added, removed and cleared. Navigation goes to the preview's own.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The bound of the offset edit and its arrows at a frame width: 1440 at 720, 1312 at 704; 0 at
// any other width, which has no bound.
int psoffsetbound(int width);

// The callback of controls 1605-1611, 1811, 1813-1815 and 1818-1825 of page 110.
void panscanpage(guirun& g, dialog& d, int id, dlgevent ev);

// The offset edit 1812 got the focus: the number it holds is kept, to restore a text that is no
// number when it loses the focus.
void psoffsetgot(guirun& g, dialog& d, int id, dlgevent ev);

// The offset edit lost the focus: its number, held to the bound, becomes the offset of the current
// frame (not of the list) and the frame is shown again with the window there.
void psoffsetlost(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
