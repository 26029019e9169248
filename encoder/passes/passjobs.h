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

// The log's opening lines of an encode: the banner, the settings summary and the source figures.
// The set-up writes them as its last check before it replaces the old output, so that a log that
// takes no write (a full disk) fails the set-up while the old output is still whole. False when
// a line could not be written.
bool logopening(encrun& run);

// A stage's log write failed: the run ends with "can't write to logfile".
void logfailed(encrun& run, stagerec& rec);

}  // namespace ostrel
