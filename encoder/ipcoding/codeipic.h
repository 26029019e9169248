// The I-picture coder: one I picture of a GOP into the coding context of its slot.
#pragma once

#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Codes the I picture described by `job`: headers, one slice per macroblock row, every macroblock
// intra with its quantiser from the picture quantiser (job.qx1000 / 1000), the database record in
// a pass that writes the database, the choice of intra VLC table (setting 2: both are coded in the
// pass that writes the stream and the shorter kept), and the size control, which codes the picture
// again with a coarser quantiser until it fits (writing the new quantiser back into the job).
// Afterwards the context holds the stream bytes and sizes, the slot's reconstruction planes the
// decoded picture, env.intravlcword the table in use and, with PSNR logging in the pass that writes
// the stream, the frame's luma error its sum. job.status is 0, or 270 when a buffer could not grow;
// the picture then ends at that macroblock, nothing written beyond the buffer.
void codeipic(const picenv& env, picjob& job);

}  // namespace ostrel
