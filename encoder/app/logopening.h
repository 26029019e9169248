// The log's opening lines of an encode, a step of the set-up.
#pragma once

#include "encoder/core/encrun.h"

namespace ostrel {

// The log's opening lines of an encode: the banner, the settings summary and the source figures.
// The set-up writes them as its last check before it replaces the old output, so that a log that
// takes no write (a full disk) fails the set-up while the old output is still whole. False when
// a line could not be written.
bool logopening(encrun& run);

}  // namespace ostrel
