// The end of a run: the end countdown, the optional shutdown countdown and power-off.
#pragma once

#include "encoder/core/encrun.h"

namespace ostrel {

// The last stage. Counts down the wait seconds (at most 99) on the information line with
// " ( n) encoding finished..." (or "terminated on error..." after a fatal file error); then, when
// shutdown was requested, shows the moving 300-second shutdown countdown, which unchecking power
// off ends, and powers the machine off (a refusal is shown for five seconds in a dialog run);
// finally sets the run state to "finished" and wakes the loop. A stop request ends it at once,
// without power-off. `rec` is not used.
void encdone(encrun& run, stagerec& rec);

// The notes of the run (run.flags.endnotes) for the end line: each as ", WARNING, " or
// ", ERROR, " and its text, joined; each is also written to job.errorfd, where there is one, as a
// line of its own. An ERROR note turns exit code 0 into `exit_witherrors`.
// `encdone` appends what it returns, whole, to every line of its countdown.
std::string endnotes(encrun& run);

// What the information line says when the system refuses to power off, and for how long.
inline constexpr const char* poweroffrefused = " power off refused by the system (systemctl poweroff)";
inline constexpr int refusalms = 5000;

}  // namespace ostrel
