#include <string>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/core/stagedone.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/passes/cqmbrloop.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/onepassvbr.h"
#include "encoder/passes/passjobs.h"
#include "encoder/passes/progress.h"
#include "platform/clock.h"

namespace ostrel {

void logfailed(encrun& run, stagerec& rec) {
  rec.result = 6;
  stagedone(run, rec);
}

void pass1job(encrun& run, stagerec& rec) {
  pass1job(run, rec, run.flags.smp ? threadedform : singleform);
}

void pass1job(encrun& run, stagerec& rec, loopform form, const loophooks& hooks) {
  rec.result = 0;
  rec.block[15] = 0;
  encflags& ef = run.flags;
  encparams& ep = run.params;
  ef.pass1start = run.clock.wallsecs();
  run.job.pausedsecs.store(0.0f);
  ep.passno = 1;
  ef.writestream = ep.passes == 1;
  ef.writedbs = ep.passes >= 2;
  // Every picture is a frame picture with frame-based prediction.
  for (picctx& c : run.mem.ctx) {
    c.picstruct = 3;
    c.frmotiontype = 2;
  }

  // The log's opening lines were written by the set-up (logopening).
  // The stream and the database start at their first record (a two-pass encode writes the
  // stream in the second pass from record 1 too).
  m2vreset(run.m2v);

  // One-pass variable bitrate (its analysis fails with a code of 0 or more, which the run reports
  // as its own), constant quality with a maximum bitrate (with the forced quantisers whenever the
  // settings file gave any, in either loop form), one-pass constant quality and the first pass of
  // two.
  const bool vbr = ef.vbr1p;
  passresult res;
  if (vbr) {
    rec.result = 0;
    res = onepassvbrgops(run, rec, form, hooks);
    if (rec.result >= 0 && !res.stopped && res.status == 0 && !ef.fatalio.load()) {
      rec.result = 700;
      stagedone(run, rec);
      return;
    }
    rec.result = 0;
  } else {
    res = ef.cqmaxmode ? cqmbrgops(run, form, ef.forcedlists, hooks) : goploop(run, form, {}, hooks);
  }
  if (res.status != 0) {  // a picture could not be coded: the run ends with its error
    rec.result = res.status;
    stagedone(run, rec);
    return;
  }
  if (ef.fatalio.load()) return;  // the writer has already ended the run (command 98)
  if (res.stopped) return;        // the user quit: the shell ends the run

  ef.pass1time = run.clock.wallsecs() - ef.pass1start - run.job.pausedsecs.load();
  if (ef.haslog && (!writelog(run, headingblock(vbr ? "encoding - 1 pass VBR" : "encoding - pass 1")) ||
                    !writelog(run, timelines(1, ef.pass1time, ep.nframes))))
    return logfailed(run, rec);
  passnotes(run, 1);
  if (ef.writestream) {
    const double cpu = sysclock().cpuseconds();
    ef.totalcpu = static_cast<float>(cpu);
    ef.totalelapsed = run.clock.wallsecs() - run.job.pausedsecs.load();
    ratenotes(run);
    if (ef.haslog && !writelog(run, statsblock(run, mismatches{}, cpu, ef.totalelapsed)))
      return logfailed(run, rec);
    if (run.job.dialogrun && run.job.dlg)
      run.job.dlg->settext(ctl_totaltime, hhmmss(roundhalf(ef.totalelapsed)));
  }
  run.job.storecommand(ef.writestream ? cmd_end : cmd_pass2);
  run.job.wake();
}

}  // namespace ostrel
