// Bit counters of coded 8x8 blocks: the size a block would take in the stream, without writing it.
// Each walks the block exactly as the matching writer of mbwriters.h does, over the same tables.
#pragma once

#include <cstdint>
#include <span>

#include "kernels/blocks.h"

namespace ostrel {

// Bits of a non-intra block as `putnonintrablk` writes it (end of block included).
int32_t cntnonintra(const coefblk& blk, bool altscan);

// The same count, for the macroblock decisions' trial blocks.
inline int32_t cntnonintra2(const coefblk& blk, bool altscan) { return cntnonintra(blk, altscan); }

// Bits of an intra block as `putintrablk` writes it into the picture stream (with intra VLC mode 2
// the B.14 form), DC difference included; the block's DC predictor is updated as the writer
// updates it, so a picture counted block by block keeps the writer's predictor chain.
int32_t cntintra(const coefblk& blk, int blkno, std::span<int32_t, 3> dcpred, int vlcmode,
                 bool altscan);

// An estimate for trial intra blocks: a fixed 4 bits for the DC term, the end of block and the
// exact AC bits; no DC prediction is read or changed.
int32_t cntintraac(const coefblk& blk, int vlcmode, bool altscan);

}  // namespace ostrel
