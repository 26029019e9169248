// The B-picture coder: one B picture of a GOP into the coding context of its slot.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/core/picctx.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// The coded sizes in bytes of the anchor pictures by context slot, as the GOP loop keeps them: it
// records an anchor's size when the anchor's coder has finished, and its anchor keeping copies the
// previous GOP's last anchor's entry into the spare slot's entry together with its reconstruction
// (and back on a restore). The B pictures at the head of an open GOP name the spare slot as their
// forward anchor, so their size limit reads that anchor's size even after a picture of the new GOP
// has taken over the anchor's old context slot.
struct anchorsizes {
  std::array<int32_t, maxctxslots + 1> bytes{};
};

// The size limit of a B picture in bytes: the job's limit with *NOVBV, else the decoder buffer's
// size less the sizes of the forward and the backward anchor.
int32_t blimit(const picenv& env, const picjob& job, const anchorsizes& anchors);

// macroblock_type of a B macroblock from its coding mode (1 intra), whether a block is coded,
// its quantiser code against the code in force, and its directions: 1 or 17 intra; 2 or 18 coded
// (with the quantiser when the code changes), 0 not coded; + 8 forward, + 4 backward.
int bmbtype(int mode, bool coded, int q, int lastq, bool fwd, bool bwd);

// The skip rule: a macroblock neither intra nor coded (type without the intra and pattern bits),
// not the first or last of its row, after a macroblock that was not intra, with the same
// directions as the previous macroblock and, for each direction it uses, the same vector.
bool bskip(const mbinfo& cur, int type, const mbinfo& prev, bool previntra, int x, int width);

// Codes the B picture of `job` between its forward and backward anchors: on the GOP's first
// coding the motion estimation, then on every coding the prediction and residual from the
// anchors' current reconstructions (a redo keeps the vectors and directions but follows the newly
// coded anchors); headers, the database record in a pass that writes it, one slice per row, the
// macroblock coder of the profile and pass, macroblock types and skips, and in the final encode
// the size control (raises and at most two lowerings) and the maximum-bitrate control. Writes the
// quantiser back into the job; job.status is 0, or 270 when the stream buffer could not grow (the
// picture then ends at that macroblock, nothing written beyond the buffer).
void codebpic(const picenv& env, picjob& job, const anchorsizes& anchors);

}  // namespace ostrel
