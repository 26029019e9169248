// P motion estimation: one forward frame vector in half-pel units for every macroblock of a P
// picture against its forward reference's reconstruction, and the picture's f_codes.
//
// Pass 1 searches at full pel (mvsearch.h) and refines to half pel with one ring of nine SADs.
// Pass 2 takes the vectors the database gave back; profile best refines them again against the
// pass-2 reconstruction (pass 1 of best records the unrefined full-pel vector).
#pragma once

#include <cstdint>

#include "encoder/ipcoding/picjob.h"
#include "kernels/blocks.h"

namespace ostrel {

// Fills the vector fields of every macroblock record of the job's context and its eight f_codes
// (stream and saved; backward 15).
void pmotion(const picenv& env, const picjob& job);

// Refines macroblock `mb` (from 1) at pixel (x, y) to half pel: sets its forward half-pel vector
// and, in pass 1, its saved vector.
void pmbrefine(const picenv& env, const picjob& job, int x, int y, int mb);

// The half-pel ring around the full-pel block position (px, py) of a reference luma plane of
// width x height (line stride `stride`): the ring kernel of the position's border class at the
// kernels' level, so that no sample outside the plane is read. Returns the winning entry 0..8:
// 8 the full-pel position, which keeps ties; among the half-pel entries the earlier wins.
int hpwinner(const uint8_t* ref, int stride, int width, int height, int px, int py,
             const cblk16& cur);

// Half-pel offsets (x, y) of the ring entries 0..8.
extern const int hpringdx[9];
extern const int hpringdy[9];

}  // namespace ostrel
