#include "encoder/passes/passjobs.h"

namespace ostrel {

void pass2job(encrun& run, stagerec& rec) {
  rec.block[15] = 0;
  // The two-pass allocation, the second-pass loop and its report run here once they are built.
  run.job.storecommand(cmd_end);
  run.job.wake();
}

}  // namespace ostrel
