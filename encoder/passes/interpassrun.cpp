/*
 * Runs the intermediate pass as a sequence of steps: start the progress display, write the log
 * heading, build the settings from the run's parameters and flags, and plan with `interpass`.
 * Afterwards it logs the result and fills the dialog. A failed log write is remembered but never
 * stops the plan.
 */
#include "encoder/passes/interpassrun.h"

#include "encoder/passes/encreport.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/interpass.h"

namespace ostrel {

p1view firstpassview(const encrun& run) {
  const encparams& ep = run.params;
  return p1view{run.mem.gopstats, run.mem.src, run.count.gops, ep.firstframe, ep.lastframe,
                ep.mbcount, run.flags.fps};
}

bool interpassrun(encrun& run, int32_t& planned) {
  const encparams& ep = run.params;
  const encflags& ef = run.flags;
  // Null unless a dialog is running, so every dialog update below is skipped without one.
  dialog* d = run.job.dialogrun ? run.job.dlg.get() : nullptr;
  progressstart(run.job, passkind::intermediate, ep.nframes, !ef.novbv);
  const float start = run.clock.wallsecs();
  bool logok = !ef.haslog || writelog(run, headingblock("encoding - intermediate pass"));

  ipsettings s;
  s.avgrate = ep.bitrate;
  s.maxrate = ep.maxbitrate;
  s.bias = ep.bias;
  s.minbrfactor = ef.minbrfactor;
  s.vbvbytes = ep.vbvbytes;
  s.psytrend = ef.psytrend;
  s.psydark = ef.psydark;
  encmem& mem = run.mem;
  planned = interpass(firstpassview(run), s, mem.gopplan, mem.piccap, mem.trendmarks, [d](int pct) {
    if (d != nullptr) d->setint(ctl_passbar, pct);
  });

  const float secs = run.clock.wallsecs() - start;
  // Once a write has failed, `logok` short-circuits, so no further log line is attempted.
  logok = logok && (!ef.haslog || writelog(run, iploglines(planned, ef.duration, secs)));
  if (d != nullptr) {
    d->settext(ctl_infoline, ipinfoline(planned, s.avgrate, s.bias));
    d->setint(ctl_passbar, 100);
  }
  return logok;
}

}  // namespace ostrel
