// Everything one run of the encoder keeps: the run control, the run records, the open files,
// the worker threads of the passes, the clocks and the stage record.
//
// The program entry owns the one instance for the whole process and hands it by reference to
// every stage; nothing of a run lives in globals.
#pragma once

#include "common/clocks.h"
#include "encoder/app/gopthreads.h"
#include "encoder/app/jobstate.h"
#include "encoder/app/records.h"
#include "encoder/app/runfiles.h"

namespace ostrel {

struct encrun {
  jobstate job;
  encparams params;
  encflags flags;
  encpaths paths;
  runfiles files;
  gopthreads workers;
  runclock clock;
  stagerec rec;  // the stage record, cleared before the set-up
};

}  // namespace ostrel
