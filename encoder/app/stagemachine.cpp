#include "encoder/app/stagemachine.h"

#include "encoder/app/stopworkers.h"
#include "platform/msgbox.h"

namespace ostrel {

namespace {

// Starts a stage on a thread of its own: created suspended, given its priority, resumed. It
// becomes the stage thread, the target of pause and stop.
void startstage(jobstate& job, const std::function<void(stagerec&)>& stage, stagerec& rec, int prio) {
  job.stagethread = workthread::create([stage, &rec] { stage(rec); });
  job.stagethread.setpriority(prio);
  job.stagethread.resume();
}

// Takes command 11 or 12 and, while the run goes on, starts its pass once the stage before it
// has ended; a pending pass is dropped when the run is ending.
void startpass(jobstate& job, const std::function<void(stagerec&)>& stage, stagerec& rec) {
  job.takecommand();
  if (job.runstate.load() != run_going) return;
  job.stagethread.wait();
  job.stagethread.close();
  startstage(job, stage, rec, job.stageprio);
}

// Closes the run's files and deletes the temporary files. A file that does not close cleanly
// may have lost its last data, so the run then ends with exit code 1.
void closefiles(encrun& run) {
  if (!closerunfiles(run.files, run.flags)) run.flags.exitcode.store(1);
  deletetempfiles(run.files, run.paths, run.flags);
}

void quit(encrun& run) {
  run.job.takecommand();
  run.job.keepgoing.store(false);
  stopworkers(run);
  closefiles(run);
  run.job.queue.postquit(0);
}

}  // namespace

void closerequest(encrun& run) {
  if (run.job.runstate.load() != run_going) {
    quit(run);
  } else if (msgbox(run.job.dlg.get(), quitquestion, quittitle,
                    mb_yesno | mb_iconwarning | mb_foreground) == idyes) {
    run.flags.exitcode.store(1);
    quit(run);
  }
}

int rundialog(encrun& run, const encstages& st) {
  jobstate& job = run.job;
  run.rec = stagerec{};
  job.keepgoing.store(true);
  job.runstate.store(run_going);
  job.storecommand(cmd_setup);
  job.wake();

  message m;
  while (job.queue.get(m)) {
    while (job.command() == cmd_setup) {
      job.takecommand();
      st.setupenc(run.rec);
      startstage(job, st.stagedone, run.rec, job.reportprio);
    }
    while (job.command() == cmd_pass1) {
      run.opts.reset();  // nothing reads the command line after the set-up
      startpass(job, st.pass1job, run.rec);
    }
    while (job.command() == cmd_pass2) startpass(job, st.pass2job, run.rec);
    while (job.command() >= cmd_fatal) {
      if (job.command() == cmd_fatal) {
        run.flags.exitcode.store(1);
        stopworkers(run);
      }
      job.takecommand();
      closefiles(run);
      startstage(job, st.encdone, run.rec, job.reportprio);
    }
    for (int finished = run_finished;
         job.runstate.compare_exchange_strong(finished, run_showing); finished = run_finished) {
      closefiles(run);
      job.queue.postquit(0);
    }
    if (m.kind == msgkind::command && m.id == idcancel) closerequest(run);
    if (job.dlg) job.dlg->filter(m);  // a window-less dialog needs no translation or dispatch
  }
  if (job.dlg) job.dlg->release();
  // The last stage posted its wake-up as its final step; let it finish before the exit steps.
  job.stagethread.waitfor(stopwaitms);
  return run.flags.exitcode.load();
}

int runsilent(encrun& run, const encstages& st) {
  jobstate& job = run.job;
  run.rec = stagerec{};
  job.keepgoing.store(true);
  job.runstate.store(run_going);

  st.setupenc(run.rec);
  st.stagedone(run.rec);
  if (run.rec.result == 0 && job.command() == cmd_pass1) {
    run.opts.reset();
    st.pass1job(run.rec);
    if (run.rec.result == 0 && job.command() == cmd_pass2) st.pass2job(run.rec);
  }
  // A fatal file error ends a silent run too: its command 98 kept any later stage from running,
  // and the exit code says the encode failed.
  if (job.fatal()) run.flags.exitcode.store(1);

  stopworkers(run);
  closefiles(run);
  st.encdone(run.rec);
  return run.flags.exitcode.load();
}

}  // namespace ostrel
