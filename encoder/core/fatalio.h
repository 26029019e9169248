// A fatal input/output error of a file reader or writer.
#pragma once

#include <string>
#include <string_view>

#include "encoder/core/encrun.h"

namespace ostrel {

// Reports a fatal file error and ends the run: writes " *** ERROR," and the text to the log when
// the log is open, shows "ERROR," and the text for two seconds, sets the fatal-file-error flag,
// stores command 98 and wakes the loop. `text` is the shown text with its leading blank, e.g.
// " can't write to output file <name> (<reason>), aborting...". The caller returns at once
// afterwards; command 98 is sticky, so no later command of any stage follows it.
// A written stream that the run leaves behind unfinished is named: the text gets ", the stream
// <name> is incomplete".
void fatalfileerror(encrun& run, std::string_view text);

// ", the stream <name> is incomplete" while the stream is open (the encode has begun writing it);
// ", no picture reached the stream <name>, which is removed" while the stream this run created
// holds no byte yet (the end of a failed run removes it); else empty.
std::string incomplete(const encrun& run);

// Writes " *** ERROR," and the text (with its leading blank) to the log when the log is open.
void logerror(encrun& run, std::string_view text);

}  // namespace ostrel
