// The P-picture coder: one P picture of a GOP into its coding context, from its picture job.
#pragma once

#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Codes the P picture of `job`: on the GOP's first coding (both redo counters 0) the motion
// estimation; on every call the prediction and residual from the forward reference's current
// reconstruction; then the picture, again with a changed quantiser until its size fits (final
// encode). Leaves the size, stream and database record in the context; status 0 or picbufstatus.
void encppic(const picenv& env, picjob& job);

}  // namespace ostrel
