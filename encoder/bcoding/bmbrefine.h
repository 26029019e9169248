// Half-pel and bidirectional refinement of one B macroblock: the forward and backward full-pel
// vectors become half-pel vectors through the ring of half-pel positions around each, and the
// macroblock's direction (forward, backward or bidirectional) is chosen by SAD.
#pragma once

#include <cstdint>
#include <span>

#include "encoder/ipcoding/picjob.h"
#include "kernels/blocks.h"
#include "kernels/predring.h"

namespace ostrel {

// The SAD given to the bidirectional direction when it is not measured (and the start of the
// pair search): larger than any 16x16 SAD.
inline constexpr int32_t bnobisad = 999999;

// A choice in a ring: position index 1..8 for ring entries 0..7, 9 for the full-pel position,
// and its SAD.
struct ringpick {
  int index = 9;
  int32_t sad = 0;
};

// The best entry of a ring result: the full-pel entry 8 first, then entries 0..7 in order, each
// replacing the best only when strictly smaller.
ringpick ringchoice(std::span<const int32_t, 9> ring);

// Half-pel step (horizontal, vertical) of a position index 1..9, and its block in a prediction
// set (block 0 the full-pel prediction, block k the prediction of ring entry k - 1).
int ringstepx(int index);
int ringstepy(int index);
inline int ringblock(int index) { return index == 9 ? 0 : index; }

enum class bdir { fwd, bwd, bi };

// The direction of a B macroblock from its forward, backward and bidirectional SADs: backward
// wins every tie, forward wins a tie with bidirectional, so bidirectional needs a SAD strictly
// below both single directions.
bdir bdirchoice(int32_t sf, int32_t sb, int32_t sbi);

// The best bidirectional pair over the 81 combinations of the two prediction sets (forward block
// outer, backward block inner; the first strictly smallest SAD kept). Indexes are position
// indexes (block 0 gives 9); sad starts from bnobisad.
struct bpair {
  int fwd = 9, bwd = 9;
  int32_t sad = bnobisad;
};
bpair bpairsearch(const hpredbuf& fwd, const hpredbuf& bwd, const cblk16& cur);

// Refines macroblock n (from 1, raster order) at pixel position (x, y) of the job's B picture:
// pass 1 from the full-pel vectors of the motion search, pass 2 from the saved vectors the
// database gave back (profile best refines again and decides afresh; the other profiles only
// restore the vectors and keep the direction read back). Writes only the macroblock's record.
void bmbrefine(const picenv& env, const picjob& job, int x, int y, int n);

// The luma planes one refinement reads: the source and the two anchors' reconstructions, each
// width x height samples at the line stride.
struct brefplanes {
  const uint8_t* src = nullptr;
  const uint8_t* fwd = nullptr;
  const uint8_t* bwd = nullptr;
  int width = 0, height = 0, stride = 0;
};

// bmbrefine's work on one macroblock record, from explicit planes: profile 1..4, pass number,
// `final` true in the pass that writes the stream (the pair search of profile best).
void bmbrefineat(const brefplanes& planes, int profile, int passno, bool final, int x, int y,
                 mbinfo& mb);

}  // namespace ostrel
