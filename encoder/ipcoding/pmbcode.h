// P macroblock coding: the intra or inter decision of one macroblock by a trial on its luma
// blocks, then every block transformed, quantised and reconstructed the chosen way.
//
// Leaves the levels in the block buffer (slot k = block k), the decision in the macroblock's
// record (intra, mode 1 intra / 2 inter coded / 3 inter without coefficients, cbp, cbp extension)
// and the reconstruction in the context slot's reconstruction planes. Needs the picture's
// prediction and residual planes (pmcomp) and its dead-zone pair (setdeadzone) for this
// macroblock.
#pragma once

#include "encoder/ipcoding/intramb.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Profiles fast, normal, good: the trial on block 0 alone.
void pmbnormal(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int mb, int q,
               blockbuf& blocks);

// Profile best: the trial on all four luma blocks, with a bias towards intra by bitrate class.
void pmbbest(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int mb, int q,
             blockbuf& blocks);

// The intra bias factors of the two coders by bitrate class 1..6 (entry 0 unused).
extern const float pmbfactor[2][7];

}  // namespace ostrel
