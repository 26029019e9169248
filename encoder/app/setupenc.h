// The set-up of one encode: the body of command 10.
#pragma once

#include <functional>

#include "encoder/app/encalloc.h"
#include "encoder/core/encrun.h"
#include "encoder/app/outchecks.h"

namespace ostrel {

// What tests put in the place of the machine: the output folder's free space (diskfree when
// empty), a refusal of per-run allocations (none when empty), and what happens at the moment the
// new stream takes the old output's place (another encode that tries for the name then).
struct setuphooks {
  freespacefn freespace;
  memhook memory;
  std::function<void()> replacing;
};

// Prepares the encode on the user-interface thread (the main thread of a silent run), before any
// worker thread exists, in this order: processor level, settings-file name, settings file, clamps,
// command line, paths, process priority, the locks of the files to be written (another encode's
// file is refused), frame range, required inputs, coding tables, input
// opening through the frame source, picture checks, kernel set-up, adaptive-matrix library,
// chapter file, sizes and MPEG level, chapter count, short encodes and mode corrections, frame
// rate, duration and target size, a maximum of 0 where the mode uses it, disk check, bitrate
// class, temporary names and files, the checks of the files to be written (none may be a file
// the run reads or another it writes, one of the program's files or a name kept for them, or a
// name kept for temporary files; the output no folder or pipe; a refusal there opens the log,
// where it passed them, with its separator, for the error alone), log opened with its separator,
// scene-change list and frame log opened as they are, reciprocals, decoder buffer, slots, memory,
// zones and pan-scan, forced quantisers, header values, the log's opening lines, a stop asked for
// meanwhile, the new stream opened (beside an old output, which stays as it is), the frame log's
// header and the scene-change list emptied, the new stream put in the old output's place in one
// step (renamed over it, so that the name never goes free for another encode; where the name
// cannot be given to another file or the system refuses the rename, the old output opened in its
// place and emptied now), pulldown cadence, dialog texts. So the lists are touched only once nothing but that last step can fail,
// and the old output only by that step.
//
// Leaves 0 (go on), -1 (a stop was asked for during the set-up: nothing more to say) or the error
// code of the failing step in rec.result, at once on the first failure; what was done before
// stays. The files it was to write are left as it found them: the scene-change list and the frame
// log are opened but not emptied (a frame-log header that the disk takes none of leaves the old
// frame log whole; lists written before the last step failed get back what they held), the old
// output is not touched and a new stream made beside it is removed (also on an exception), and
// what the locks made holds no byte, so that the end of the failed run (which closes the opened
// files) removes it again, as it removes a log that took nothing. Code 3 carries the frame
// server's message in rec.detail; other codes carry what went wrong where it is known (a file's
// name and the reason, the missing inputs, a settings value). Reads the command line from
// run.opts and the program's folder from run.exepath; the caller hands the record to `stagedone`
// in every case.
void setupenc(encrun& run, stagerec& rec, const setuphooks& hooks = {});

}  // namespace ostrel
