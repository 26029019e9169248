#include <string>

#include "common/text.h"
#include "encoder/core/stagedone.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/interpassrun.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/passjobs.h"
#include "encoder/passes/progress.h"
#include "platform/clock.h"

namespace ostrel {

void pass2job(encrun& run, stagerec& rec) {
  pass2job(run, rec, run.flags.smp ? threadedform : singleform);
}

void pass2job(encrun& run, stagerec& rec, loopform form, const loophooks& hooks) {
  rec.result = 0;
  rec.block[15] = 0;
  encflags& ef = run.flags;
  encparams& ep = run.params;

  // The two-pass plan from the first pass's statistics; its log and dialog lines come first.
  int32_t planned = 0;
  if (!interpassrun(run, planned)) return logfailed(run, rec);
  if (ef.haslog && !writelog(run, headingblock("encoding - pass 2"))) return logfailed(run, rec);

  const float wall0 = run.clock.wallsecs();
  const float paused1 = run.job.pausedsecs.load();  // held during the first pass
  run.job.pausedsecs.store(0.0f);
  ep.passno = 2;
  ef.writestream = ep.passes == 2;
  ef.writedbs = false;
  m2vreset(run.m2v);

  srccheck chk;
  const passresult res = pass2gops(run, form, chk, hooks);
  if (ef.fatalio.load()) return;  // a file error has already ended the run (command 98)
  if (res.stopped) return;        // the user quit: the shell ends the run

  const double cpu1 = sysclock().cpuseconds();
  const float wall1 = run.clock.wallsecs();
  const float paused2 = run.job.pausedsecs.load();  // held during this pass
  const float passtime = wall1 - wall0 - paused2;
  ef.totalelapsed = wall1 - paused2 - paused1;
  ef.totalcpu = static_cast<float>(cpu1);
  if (run.job.dialogrun && run.job.dlg)
    run.job.dlg->settext(ctl_totaltime, hhmmss(roundhalf(ef.totalelapsed)));

  // The report covers what was accepted, also after a picture that could not be coded.
  passnotes(run, 2);
  if (res.status == 0) ratenotes(run);
  const mismatches mm{chk.smallcount, chk.largecount};
  if (ef.haslog && (!writelog(run, timelines(2, passtime, ep.nframes)) ||
                    !writelog(run, statsblock(run, mm, cpu1, ef.totalelapsed))))
    return logfailed(run, rec);
  mismatchnotes(run, mm);  // for the end of the run, after the block that has its own lines
  if (res.status != 0) {
    if (res.status == picbufstatus && ef.haslog && !writelog(run, {" *** ERROR, can't re-allocate memory for bit buffer"}))
      return logfailed(run, rec);
    rec.result = res.status;
    stagedone(run, rec);
    return;
  }
  run.job.storecommand(cmd_end);
  run.job.wake();
}

}  // namespace ostrel
