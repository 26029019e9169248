// One-pass variable bitrate: the analysis that codes a few sample groups (an I, a P and a B
// picture each) without writing anything, fits a quadratic from bitrate to 1/quantiser through a
// quantiser sweep, predicts the base quantiser of the target bitrate, codes a denser set of samples
// at it and plans the stream's size frame by frame; then the final encode, which runs as constant
// quality with a maximum bitrate whose GOP quantiser the plan steers after every GOP.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/passes/gopcode.h"
#include "encoder/ratecontrol/vbrplan.h"

namespace ostrel {

// The P and B factors of the sample pictures by bitrate class.
struct vbrfactors {
  float p = 1.0f, b = 1.0f;
};
vbrfactors vbrsamplefactors(int brclass);

// The GOP that a sample group stands for: L pictures (the GOP length setting, or the automatic
// GOP length), as an I-B-B-P pattern of nP P and nB B pictures.
struct vbrgopshape {
  int l = 1, np = 0, nb = 0;
};
vbrgopshape vbrshape(const encparams& ep, const encflags& ef);

// The base quantiser for the target bitrate from the three sweep quantisers' estimated clip sizes
// (bytes at 10, 5 and 2), the frames to encode, the frame rate and the target bitrate (bit/s),
// kept within 1..31. False only when the fit has no solution (its matrix is singular: the three
// sweep sizes do not tell the quantisers apart).
bool vbrfit(const int64_t (&sums)[3], int nframes, double fps, int32_t bitrate, float& base);

// The analysis's code when no model could be fitted, and what the run's message adds to
// "error during 1pass prediction stage" then.
inline constexpr int32_t err_vbrfit = 290;
inline constexpr const char* vbrfitdetail =
    ": the clip is too uniform to model its size against the quantiser, use two-pass or -cq";

// What the feedback of the final encode reads after an accepted GOP of n pictures that starts
// `framesdone` frames into the range: the bits written so far (`bitswritten`, this GOP's
// included), the plan's cumulative size at the GOP's last frame, the frames still to code (this
// GOP's included) and the target bitrate.
vbrstep vbrstepof(const encparams& ep, const framearray<int64_t>& plan, int64_t bitswritten, int framesdone, int n);

// What the analysis leaves: 0, or 290 (no fit), 269 (no memory for the sample sizes), 700 (the
// script could not be opened again, or changed), or a picture's status (270); `stopped` when the
// stage thread was asked to stop.
struct vbrresult {
  int32_t code = 0;
  int32_t status = 0;
  bool stopped = false;
  int groups1 = 0, groups2 = 0;  // sample groups coded in each sampling
};

// The analysis on the calling thread: the sweep, the fit (into run.flags.cqvalue), the second
// sampling and the size plan (run.mem.vbrplan). The run's flags are those of the sampling; the
// texts of the threaded form when `threaded`.
vbrresult vbranalysis(encrun& run, bool threaded, const loophooks& hooks = {});

// The stage routine of the first pass in this mode: the analysis, then the final encode with the
// GOP loop of the given form, on the calling thread (`onepassvbr`) or with picture threads and a
// reader thread (`onepassvbrmt`). rec.result: -1 when the stage got through (the loop's own result
// is in the passresult, as for the other modes), else the analysis's code.
passresult onepassvbrgops(encrun& run, stagerec& rec, loopform form, const loophooks& hooks = {});
passresult onepassvbr(encrun& run, stagerec& rec, const loophooks& hooks = {});
passresult onepassvbrmt(encrun& run, stagerec& rec, const loophooks& hooks = {});

}  // namespace ostrel
