#include "encoder/app/stagemachine.h"

#include "encoder/core/fatalio.h"
#include "encoder/core/stopworkers.h"
#include "platform/console.h"
#include "platform/files.h"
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
  // A run that failed or was stopped leaves no empty file that it made (a stream no picture
  // reached, a log on a disk that took nothing).
  if (run.flags.exitcode.load() != 0) dropemptyfiles(run.files);
}

// The log (and the run's error stream, where it has one) says that the run was stopped before
// its end, and whether it leaves a stream that is not complete.
void notestop(encrun& run, const std::string& why) {
  const std::string line = " *** encoding stopped " + why + incomplete(run);
  file& log = run.files[encunit::log];
  if (log.isopen()) log.writeline(line);  // nothing more to do if it fails
  if (run.job.errorfd >= 0) writefd(run.job.errorfd, escapecontrols(line.substr(1)) + "\n");
}

void quit(encrun& run) {
  // No pass starts any more, also when a stage stores its command after this one is taken.
  run.job.runstate.store(run_showing);
  run.job.takecommand();
  run.job.keepgoing.store(false);
  stopworkers(run);
  closefiles(run);
  run.job.queue.postquit(0);
}

}  // namespace

void closerequest(encrun& run) {
  jobstate& job = run.job;
  // Ask while the encode runs; quit at once during a message, a countdown or a quit. A signal
  // during the set-up, or a hang-up (no terminal is left to answer), ends the run without the
  // question.
  const int sig = job.stopsignal.exchange(0);
  if (job.runstate.load() != run_going) {
    quit(run);
    return;
  }
  std::string why;
  if (sig != 0) {
    why = "by " + signalname(sig);
  } else if (msgbox(job.dlg.get(), quitquestion, quittitle,
                    mb_yesno | mb_iconwarning | mb_foreground) == idyes) {
    why = "by the user";
  } else {
    return;
  }
  run.flags.exitcode.store(1);
  notestop(run, why);
  quit(run);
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
      job.insetup.store(true);
      st.setupenc(run.rec);
      job.insetup.store(false);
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

int runsilent(encrun& run, const encstages& st, const std::function<int(int)>& stopsignal) {
  jobstate& job = run.job;
  run.rec = stagerec{};
  job.keepgoing.store(true);
  job.runstate.store(run_going);

  int sig = 0;
  // A pass runs on a stage thread, so that a signal can stop it at its next safe point.
  auto pass = [&](const std::function<void(stagerec&)>& stage) {
    job.takecommand();
    startstage(job, stage, run.rec, job.stageprio);
    while (!job.stagethread.waitfor(10)) {
      if ((sig = stopsignal(90)) != 0) {
        job.keepgoing.store(false);
        stopworkers(run);
        return;
      }
    }
    job.stagethread.close();
  };

  st.setupenc(run.rec);
  sig = stopsignal(0);  // one that came during the set-up ends the run here
  if (sig == 0) {
    st.stagedone(run.rec);
    if (run.rec.result == 0 && job.command() == cmd_pass1) {
      run.opts.reset();
      pass(st.pass1job);
      if (sig == 0 && run.rec.result == 0 && job.command() == cmd_pass2) pass(st.pass2job);
    }
  }
  if (sig != 0) {
    run.flags.exitcode.store(1);
    notestop(run, "by " + signalname(sig));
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
