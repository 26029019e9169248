// The Preview/Zones page (page 109): zones with their bitrate factors at the current frame, and
// snapshots of the previewed frame. Navigation goes to the preview's own.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The factor a typed value gives: rounded to one decimal (halves away from zero), then held to
// 0.2 .. 5.0.
float zonefactor(float typed);

// The callback of controls 1603, 1605-1611, 1702 and 1711-1715 of page 109.
void zonepage(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
