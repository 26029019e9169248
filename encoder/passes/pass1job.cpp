#include "encoder/passes/passjobs.h"

#include "encoder/bitstream/m2vwrite.h"

namespace ostrel {

void pass1job(encrun& run, stagerec& rec) {
  rec.result = 0;
  rec.block[15] = 0;
  run.job.pausedsecs.store(0.0f);
  m2vreset(run.m2v);  // a two-pass encode writes the stream in pass 2 from record 1 too
  // The mode's loop and its report run here once the passes are built.
  run.job.storecommand(run.params.passes == 2 ? cmd_pass2 : cmd_end);
  run.job.wake();
}

}  // namespace ostrel
