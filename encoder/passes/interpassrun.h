// The intermediate pass as the second-pass stage runs it, before its loop: the progress dialog's
// mode, caption and bar, the log's heading block, the plan (rate control's `interpass` over the
// first pass's statistics), then the three result lines in the log and the result line in the
// dialog's info line.
#pragma once

#include <cstdint>

#include "encoder/core/encrun.h"
#include "encoder/ratecontrol/planhelp.h"

namespace ostrel {

// The first pass's statistics of `run` as the allocation reads them: its GOP count (the GOPs pass 1
// accepted, `run.count.gops`), the range, the picture size and the frame rate.
p1view firstpassview(const encrun& run);

// Runs the intermediate pass into `run.mem` (plan, caps, trend marks). False when a log write
// failed (the stage then ends the run with "can't write to logfile"); the plan is complete either
// way. `planned` receives the plan's average bitrate.
bool interpassrun(encrun& run, int32_t& planned);

}  // namespace ostrel
