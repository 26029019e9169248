// The two pass stages: the routines of commands 11 and 12 (stage threads in a dialog run, plain
// calls in a silent run).
#pragma once

#include "encoder/core/encrun.h"
#include "encoder/passes/gopcode.h"

namespace ostrel {

// The first stage: one-pass variable bitrate, constant quality with a maximum bitrate, or the
// first pass. Stores command 12 when a second pass follows, else 99, and wakes the loop. Its GOP
// loop is the threaded one with multi-threading on, else the single-thread one; tests may name
// the loop's form and watch it.
void pass1job(encrun& run, stagerec& rec);
void pass1job(encrun& run, stagerec& rec, loopform form, const loophooks& hooks = {});

// The second stage: the second pass of a two-pass encode. The two-pass plan, the pass, its time
// lines and the statistics report in the log; stores command 99 and wakes the loop, or ends the
// run with code 270 when a picture could not be coded. Its GOP loop is the threaded one with
// multi-threading on, else the single-thread one; tests may name the loop's form.
void pass2job(encrun& run, stagerec& rec);
void pass2job(encrun& run, stagerec& rec, loopform form, const loophooks& hooks = {});

// A stage's log write failed: the run ends with "can't write to logfile".
void logfailed(encrun& run, stagerec& rec);

}  // namespace ostrel
