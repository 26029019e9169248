// The blocks of one intra macroblock: which samples form each 8x8 block under frame or field
// DCT, and the block coder that transforms, quantises and reconstructs them.
#pragma once

#include <array>

#include "encoder/ipcoding/picjob.h"
#include "kernels/blocks.h"

namespace ostrel {

// The quantised levels of one macroblock's blocks, slot k = block k in ISO/IEC 13818-2 order
// (0-3 luma, 4 Cb, 5 Cr, and 6 Cb, 7 Cr in 4:2:2). Slots beyond the chroma format's block count
// are not touched.
using blockbuf = std::array<coefblk, 12>;

// Codes macroblock mb (1-based) of the picture in context slot `ctxslot` from the source frame in
// ring slot `ringslot`: luma corner (x, y), chroma corner (xc, yc), quantiser_scale_code q
// (1..31), the dct_type of the macroblock's record and the context's intra dead-zone value.
// The levels go to `blocks`, the reconstruction into the slot's reconstruction planes.
void intramb(const picenv& env, int mb, int ringslot, int ctxslot, int x, int y, int xc, int yc,
             int q, blockbuf& blocks);

}  // namespace ostrel
