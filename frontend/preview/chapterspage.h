// The Preview/Chapters page (page 108): the chapter list by hand, the scene-change scan, and the
// typed frame as the first or last frame of the encode. Navigation goes to the preview's own.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The callback of controls 1601-1611 and 1614-1617 of page 108.
void chapterpage(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
