// P prediction: the forward frame prediction of a whole P picture from its forward reference's
// reconstruction with each macroblock's half-pel vector (ISO/IEC 13818-2, 7.6 frame prediction),
// then the residual source - prediction of all three planes.
#pragma once

#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Writes the prediction planes and the 16-bit residual planes of the job's context slot.
void pmcomp(const picenv& env, const picjob& job);

}  // namespace ostrel
