// Two steps that the two-pass bit allocation runs before it scales its plan: the working maximum
// and minimum bitrate of the plan (`brlimits`), and the marks of the frames that lie in a steady
// rise or fall of the source's luminance away from scene cuts (`trendmark`), where the final
// encode quantises finer.
#pragma once

#include <cstdint>

#include "encoder/core/rcplan.h"
#include "framesource/srcring.h"

namespace ostrel {

// The ladder factor of a maximum/minimum ratio r (single precision): 1.0 below 1.01 falling
// step by step to 0 from 1.6 on; a ratio that is not a number gives 0.
float brladder(float r);

// The working limits from the average `avg` and maximum `max` bitrate (bit/s), the minimum-
// bitrate factor (0.5..2.0) and the bias (0..100): `max` becomes the working maximum, `min` the
// working minimum. The minimum follows from how far the maximum lies above the average; a narrow
// range, and the bias, pull both towards the average (bias 100: both equal the average). Single
// precision throughout, truncation toward zero except where the rounding is half up.
void brlimits(int32_t avg, int32_t& max, int32_t& min, int32_t bias, float minbrfactor);

// The frames whose relative luma-sum slope over the next 2..7 frames is steep or steady enough,
// that are dark (below 48 per sample on average) and have no scene cut in the next six frames;
// runs of one or two marked frames are then cleared. Frames firstframe..lastframe of `marks`
// (1 = marked, 0 = not) are all written; the last eight are never marked, and a frame whose own
// luma sum is 0 is never marked (its relative slopes are not numbers).
void trendmark(const framearray<int32_t>& lumasums, const framearray<int8_t>& cutflags,
               int firstframe, int lastframe, int mbcount, trendtab& marks);

}  // namespace ostrel
