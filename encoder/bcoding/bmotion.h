// B motion estimation: the full-pel search of every macroblock of a B picture against both
// anchors (pass 1), the half-pel and bidirectional refinement of every macroblock (every pass),
// and the picture's stream and saved f_codes.
#pragma once

#include "encoder/ipcoding/mvsearch.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// The full-pel vector limits of the search, in pixels.
inline constexpr int mvlimitx = 252;
inline constexpr int mvlimity = 62;

// The forward and backward candidate lists of B macroblock n (from 1, raster order) at pixel
// (x, y) of context slot `slot`, from the full-pel vectors of its neighbours already searched:
// slot 0 the own position, 1 left, 2 above-left, 3 above, 4 above-right, 7 the rounded mean of
// 0, 1, 3, 4 (above-left takes no part); 5 and 6 are never filled. Candidates outside the search
// area are invalid.
void mvcandb(const encparams& ep, const encmem& mem, int slot, int n, int x, int y, mvcands& fwd,
             mvcands& bwd);

// Motion estimation of the job's B picture: in pass 1 the full-pel search in both directions
// (profile fast the repeated small diamond), then in every pass the refinement of every macroblock,
// the saved copies of the direction flags and the eight f_codes of the context.
void bmotion(const picenv& env, const picjob& job);

}  // namespace ostrel
