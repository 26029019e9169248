// B prediction: the motion-compensated prediction of a whole B picture from its two anchors'
// reconstructions, and its residual (source minus prediction), in all three planes.
#pragma once

#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Forms the prediction planes and the residual planes of the job's context slot from the
// direction flags and half-pel vectors of its macroblock records: forward from the forward
// anchor, backward from the backward anchor, or the rounded average of both (frame prediction of
// ISO/IEC 13818-2, 4:2:0 or 4:2:2 chroma). Reads the anchors' reconstructions and the picture's
// source; writes only its own slot's prediction and residual planes.
void bmcomp(const picenv& env, const picjob& job);

}  // namespace ostrel
