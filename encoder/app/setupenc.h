// The set-up of one encode: the body of command 10.
#pragma once

#include "encoder/app/encalloc.h"
#include "encoder/app/encrun.h"
#include "encoder/app/outchecks.h"

namespace ostrel {

// What tests put in the place of the machine: the output folder's free space (diskfree when
// empty) and a refusal of per-run allocations (none when empty).
struct setuphooks {
  freespacefn freespace;
  memhook memory;
};

// Prepares the encode on the user-interface thread (the main thread of a silent run), before any
// worker thread exists, in this order: processor level, settings-file name, settings file, clamps,
// command line, paths, process priority, frame range, required inputs, coding tables, input
// opening through the frame source, picture checks, kernel set-up, adaptive-matrix library,
// chapter file, sizes and MPEG level, chapter count, short encodes and mode corrections, frame
// rate, duration and target size, disk check, bitrate class,
// old output, temporary names, output files, log and frame-log headers, reciprocals, decoder
// buffer, slots, memory, zones and pan-scan, forced quantisers, header values, pulldown cadence,
// dialog texts.
//
// Leaves 0 (go on) or the error code of the failing step in rec.result, at once on the first
// failure; what was done before stays (the end of the run closes the opened files). Code 3 (and
// 265, 272) carry rec.detail. Reads the command line from run.opts and the program's folder
// from run.exepath; the caller hands the record to `stagedone` in every case.
void setupenc(encrun& run, stagerec& rec, const setuphooks& hooks = {});

}  // namespace ostrel
