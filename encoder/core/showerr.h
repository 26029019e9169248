// The two error displays on the information line of the progress dialog.
//
// Each builds its line locally and hands it to the dialog, so that displays on different threads
// never share a buffer. Both set the run state to "showing" in every kind of run, so that the
// message loop starts no further pass; in a silent run they show nothing and return at once.
// Where the run has an error stream (job.errorfd), both also write "ERROR, " and the text as one
// line there, at once.
#pragma once

#include <string_view>

#include "encoder/core/jobstate.h"

namespace ostrel {

// The counted display: " (9) ERROR, " and the text, the digit counting down from 9 to 1 a second
// at a time; the last display stays. Returns after nine seconds (early when the thread is asked
// to stop).
void showerr(jobstate& job, std::string_view text);

// The single display: "ERROR, " and the text for two seconds.
void showerr2(jobstate& job, std::string_view text);

}  // namespace ostrel
