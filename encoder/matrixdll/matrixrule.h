// The rule of the shipped adaptive-matrix library "matrix.dll": how the quantiser matrices of a
// GOP follow its activity index and mean luminance. Kept apart from the library's entry so that
// the measurements that chose the rule can run other strengths through the same code.
#pragma once

#include <cstdint>

namespace ostrel {

// The strengths of the rule, each a fraction of the distance between a base weight and the
// matrix's lowest AC weight (its flat level).
struct matrixrule {
  // How far a calm and dark GOP's weights move towards the flat level (0: not at all, 1: flat).
  float flatten = 0.0f;
  // How far a busy and bright GOP's weights move away from it, in proportion to their frequency
  // (u + v) / 14 (0: not at all).
  float steepen = 0.0f;
  // Activity indexes at and below `calmact` count as calm, at and above `busyact` as busy, with a
  // straight line between.
  int32_t calmact = 4;
  int32_t busyact = 16;
  // Mean luminances at and below `darkluma` count as dark, at and above `brightluma` as bright,
  // with a straight line between.
  int32_t darkluma = 64;
  int32_t brightluma = 128;
};

// The rule that "matrix.dll" ships with.
matrixrule shippedrule();

// Adapts the GOP's intra and non-intra matrices (64 weights each, raster order, read and written)
// to its activity index (1..32) and mean luminance (0..255) by `rule`. Inputs beyond their ranges
// count as the nearest end; every weight left is within 8..255 and the intra DC weight is 8.
void adaptgop(const matrixrule& rule, int32_t activity, int32_t meanluma, int16_t* intra, int16_t* inter);

}  // namespace ostrel
