// The default state of every control of the main dialog's start button and pages 103..110, with
// the few state values that belong to it.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// Puts the controls into their defaults, dialog by dialog: the start button enabled only with an
// open input and an output name; the output and log buttons only for an accepted input; the
// bitrate controls only with an open input; the 4:3 pan-scan radio only for a 720 or 704 wide,
// 576 or 480 high video; SMP checked with more than one processor. Resets `panscanon`, `smp`,
// `maxbframes` (2), `aspect` (16:9), `matrixno` (1) and `colour` (0), then shows matrix 1 with
// its cells locked and refreshes the expected file size and the video information.
void setdefaults(guirun& g);

}  // namespace ostrel
