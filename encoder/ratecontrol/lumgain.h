// Luminance-gain matrices (*LUMGAIN 1..4): the quantiser matrices of a dark GOP are scaled down
// from the base matrices, the darker the GOP the finer, so that shadows keep their detail.
#pragma once

#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

// The scale factor of gain 1..4 at a GOP mean luminance of 0..64 (single precision); 1.0 above
// 64 and for a gain outside 1..4.
float lumgainfactor(int gain, int meanluma);

// Scales both matrices (already the base matrices) for a GOP of mean luminance `meanluma`
// (0..255): above 64 they stay as they are; else every entry becomes the nearest integer to entry
// x factor (halves away from zero), then 8..255; the intra DC entry becomes 8.
void adaptmatrix(int gain, int meanluma, qtable& intra, qtable& inter);

}  // namespace ostrel
