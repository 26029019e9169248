// One-pass variable bitrate without a statistics pass: the choice of sample frames (`vbrpick`),
// the matrix inversion of the quantiser fit (`matinv`), the per-frame size plan built from the
// sample sizes (`vbrsizes`), and the quantiser feedback after every GOP of the final encode
// (`vbrfeedback`).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoder/core/rcplan.h"

namespace ostrel {

// The sampling share in percent of the frames in the range, by the number of frames to encode;
// the second sampling takes twice as many.
float vbrshare(int nframes);

// Clears the sample flags of first..last and flags the sample groups: three frames each, at range
// positions p, p + 1 and p + 3 (from 1), the first group at p = 3, the groups `step` apart. Returns
// the planned number of groups (at least 3); a short range completes fewer, or none below six
// frames.
int vbrpick(float share, int first, int last, framearray<uint8_t>& flags);

// The inverse of the n x n matrix `a` (both stored column by column) by Gauss-Jordan elimination
// without row exchanges; a zero pivot is repaired once by adding the row below it. Returns 0, or
// -1 (a zero pivot with a zero below it) or -2 (a zero on the diagonal after elimination): only
// exact zeros count as singular.
int matinv(std::span<const double> a, std::span<double> inv, int n);

// What the size plan reads of the settings.
struct vbrrange {
  int first = 0, last = 0;  // source frames of the range
  int32_t bitrate = 0;      // target average bitrate, bit/s
  int32_t maxbitrate = 0;   // maximum bitrate, bit/s
  double fps = 0.0;         // frame rate
};

// The size plan: one estimated GOP size in bytes per flagged frame (`sizes`, in frame order),
// spread over the frames by linear interpolation, fitted to the budget of the average bitrate,
// kept under the maximum bitrate in 15-frame windows, smoothed, fitted again and accumulated:
// on return plan[f] is the planned size of the stream up to and including frame f. A flagged
// frame beyond the last size is not a seed. Each fit stops when the sum crosses the budget or a
// round changes nothing (entries too small for the 0.1 % step).
void vbrsizes(std::span<const int32_t> sizes, const framearray<uint8_t>& flags, framearray<int64_t>& plan,
              const vbrrange& rg);

// The feedback counters, kept for the encode: consecutive GOPs below the plan and at or above it.
struct vbrcounts {
  int32_t under = 0;
  int32_t over = 0;
};

// What `vbrfeedback` reads after a GOP.
struct vbrstep {
  int64_t bitswritten = 0;  // bits of the accepted GOPs so far, this one included
  int64_t planbytes = 0;    // the plan's cumulative size at the last frame coded
  int32_t framesleft = 0;   // frames still to code, the GOP just coded included
  int32_t bitrate = 0;      // target average bitrate, bit/s
};

// Steers the GOP quantiser q towards the feedback base Q by how far the bits written stray from
// the plan: within one second of bits q returns to Q, below the plan it falls (at most 3 % a GOP,
// not below the range's floor), above it rises; long runs on one side re-base Q itself.
void vbrfeedback(vbrcounts& c, const vbrstep& s, float& bigq, float& q);

}  // namespace ostrel
