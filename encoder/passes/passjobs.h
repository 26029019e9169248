// The two pass stages: the routines of commands 11 and 12 (stage threads in a dialog run, plain
// calls in a silent run).
#pragma once

#include "encoder/app/encrun.h"

namespace ostrel {

// The first stage: one-pass variable bitrate, constant quality with a maximum bitrate, or the
// first pass. Stores command 12 when a second pass follows, else 99, and wakes the loop.
void pass1job(encrun& run, stagerec& rec);

// The second stage: the second pass of a two-pass encode. Stores command 99 and wakes the loop.
void pass2job(encrun& run, stagerec& rec);

}  // namespace ostrel
