// The rule of the shipped adaptive-matrix library "matrix.dll": how the quantiser matrices of a
// GOP follow its activity index and mean luminance. Kept apart from the library's entry so that
// the measurements that chose the rule can run other strengths through the same code.
#pragma once

#include <cstdint>

namespace ostrel {

// The tilt of a GOP's matrices, given at the four corners of (activity, luminance) and
// interpolated bilinearly between them. A tilt t > 0 raises every weight by t x its frequency
// share (u + v) / 14: the high frequencies get coarser, the DC and lowest ones stay. A tilt t < 0
// moves every weight the fraction -t of the way to the matrix's flat level (its lowest weight):
// the high frequencies get finer. 0 leaves the matrices as they are.
struct matrixrule {
  float calmdark = 0.0f;
  float calmbright = 0.0f;
  float busydark = 0.0f;
  float busybright = 0.0f;
  // Activity indexes at and below `calmact` count as calm, at and above `busyact` as busy.
  int32_t calmact = 4;
  int32_t busyact = 32;
  // Mean luminances at and below `darkluma` count as dark, at and above `brightluma` as bright.
  int32_t darkluma = 48;
  int32_t brightluma = 96;
};

// The rule that "matrix.dll" ships with.
matrixrule shippedrule();

// The tilt of a GOP of activity index `activity` (1..32) and mean luminance `meanluma` (0..255)
// by `rule`; inputs beyond their ranges count as the nearest end.
float goptilt(const matrixrule& rule, int32_t activity, int32_t meanluma);

// Adapts the GOP's intra and non-intra matrices (64 weights each, raster order, read and written)
// to its activity index and mean luminance by `rule`. Every weight left is within 8..255 (base
// weights beyond it count as its nearest end) and the intra DC weight is 8.
void adaptgop(const matrixrule& rule, int32_t activity, int32_t meanluma, int16_t* intra, int16_t* inter);

}  // namespace ostrel
