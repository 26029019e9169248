// Everything one run of the encoder keeps: the run control, the run records, the open files,
// the worker threads of the passes, the clocks and the stage record.
//
// The program entry owns the one instance for the whole process and hands it by reference to
// every stage; nothing of a run lives in globals.
#pragma once

#include <memory>
#include <string>

#include "common/clocks.h"
#include "encoder/core/encmem.h"
#include "encoder/core/encsettings.h"
#include "encoder/core/gopstats.h"
#include "encoder/core/gopthreads.h"
#include "encoder/core/jobstate.h"
#include "encoder/core/matrixlib.h"
#include "encoder/core/optslots.h"
#include "encoder/core/passrecs.h"
#include "encoder/core/quantmats.h"
#include "encoder/core/records.h"
#include "encoder/core/runfiles.h"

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

  std::string exepath;             // the running program's file (its folder is the program folder)
  std::unique_ptr<optslots> opts;  // the command line, from program start to the first pass
  encsettings settings;            // the settings file as read
  runctl ctl;                      // what the settings steps hand to the run control
  maskcfg mask;                    // the frame source's mask and shift
  quantmats mats;                  // quantiser matrices and coding tables
  hdrvals hdr;                     // MPEG-2 header values
  encmem mem;                      // per-run memory
  m2vwriter m2v;                   // the stream writer's record buffer
  matrixlib adaptmat;              // the adaptive-matrix library, when in use
  pdcadence cadence;               // the 3:2 pulldown cadence of the pass loops
  passcount count;                 // the running counts of the pass (for the display and the report)
  flogstate flog;                  // the frame log's running PSNR mean
  vbvstate vbv;                    // the decoder-buffer model, set up at every pass start
};

}  // namespace ostrel
