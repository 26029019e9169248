// Tab switching of the main dialog: the callback of tab control 1001, which prepares the page
// whose tab has just been selected.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// Runs after the selection of tab control 1001 changed. While the scene-change scan runs it puts
// the Preview/Chapters tab back and refuses; otherwise it prepares the selected page: the info
// line, the settings list view of the Settings pages, the adaptive-matrix check box against the
// luminance gain, and the preview pages' controls and list boxes, which are usable only with an
// opened input of at least one frame (the PanScan page also only with the 4:3 pan-scan aspect).
// A preview page arms the deferred preview refresh.
void tabchange(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
