// Moving the settings of a settings file that was just read into the controls of the main dialog
// and pages 103..107.
#pragma once

#include <span>

#include "frontend/shell/guistate.h"

namespace ostrel {

// The 32 quantiser factors of the P and B factor spins (positions 1..32), ascending.
std::span<const float> qfactors();

// The spin position (1..32) of the factor nearest to `x` (first clamped to 0.5..4.0); of two
// equally near ones the lower.
int nearestqfactor(float x);

// Acts only on the keys whose `keyseen` slot is set; a key the file did not hold leaves its
// controls at their defaults. Raises the end frame to the start frame and the maximum bitrate to
// the average, snaps the P and B factors to the spins' steps, clamps the GOP length to 1..36 and
// the B frames to 0..`maxbframes` (3 with "*B3", else 2), selects the custom pair when the file
// held one (after any "*MATRIX"), and sets `outputset` for an output name. The interlace mode,
// field order, chroma downsampling, B-frame limit, AviSynth memory, lossless and SMP controls are
// set whether or not their keys were there; last, the start button and the bitrate-mode controls
// are disabled for the dialog refresh to decide.
void applyini(guirun& g);

}  // namespace ostrel
