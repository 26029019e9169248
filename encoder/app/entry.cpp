#include "encoder/app/entry.h"

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "common/listread.h"
#include "encoder/app/cmdline.h"
#include "encoder/app/findini.h"
#include "encoder/app/progressdlg.h"
#include "encoder/core/stopworkers.h"
#include "encoder/passes/progress.h"
#include "framesource/framesrc.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace ostrel {

int readcount(std::string_view text) {
  int n = 0;
  return listread(text, {&n}) == liststat::ok ? n : 0;
}

void startup(encrun& run) {
  run.flags.cpustart = sysclock().cpuseconds();
  run.clock.wallsecs();  // fixes the wall-clock origin at the program start
  if (run.exepath.empty()) run.exepath = progpath();
  run.job.stagethread.close();
  run.job.nprocs = 0;
  if (auto v = envvar("NUMBER_OF_PROCESSORS", 20)) run.job.nprocs = readcount(*v);
  run.settings.smp = run.job.nprocs > 1;  // the settings file and the command line may override it
  run.job.stageprio = prio_normal;
  run.job.reportprio = prio_abovenormal;
}

void exitsteps(encrun& run) {
  if (run.flags.avsinput) avsfree();
  if (run.flags.d2vinput) {
    mpgclose();
    mpgfree();
  }
  if (run.adaptmat.lib.loaded()) {
    run.adaptmat.extmatrix = nullptr;
    run.adaptmat.lib.unload();
  }
  if (run.mem.allocated) run.mem = encmem{};
}

int encmain(encrun& run, const encstages& stages, const std::vector<std::string>& args,
            std::span<const resource> res, const windowopener& openwin) {
  // A write to a pipe whose reader has gone, and a write beyond the file-size limit (ulimit -f),
  // report their error (EPIPE, EFBIG) like any failed write instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  startup(run);
  run.opts = std::make_unique<optslots>();
  readargs(args, *run.opts, run.flags);
  const optslots& o = *run.opts;
  const std::string folder = run.exepath.substr(0, run.exepath.rfind('/') + 1);
  run.job.dialogrun =
      findini(o.given(os_ini) ? o.value(os_ini) : std::string(), o.given(os_silent), folder);

  // Error lines go to standard error unless it is the terminal of a dialog run, where the window
  // or its terminal echo shows them; a window whose run writes to a file or pipe shows them too.
  const bool echoed = run.job.dialogrun && ::isatty(STDERR_FILENO);
  run.job.errorfd = echoed ? -1 : STDERR_FILENO;
  int code;
  if (!run.job.dialogrun) {
    stopsignals signals;  // before any thread starts
    code = runsilent(run, stages, [&signals](int ms) { return signals.take(ms); });
  } else {
    openprogress(run.job, res, 1);
    progresscallbacks(run);
    // The terminal's interrupt is the window's close request (set up before any other thread
    // starts, the window system's included). On a desktop the dialog is a window; without one
    // the terminal is the view: the information line and the pass's progress (after every update,
    // when the percentage is written) are echoed to it, and the window title becomes its title.
    std::unique_ptr<closeonsignal> closer;
    std::unique_ptr<consoleecho> echo, progress;
    std::unique_ptr<consoletitle> title;
    std::unique_ptr<dlgwindow> window;
    if (run.job.dlg) {
      dialog& d = *run.job.dlg;
      // The interrupt and SIGTERM ask, as the window's close does; a signal during the set-up,
      // and any other stop signal (a hang-up, SIGQUIT, SIGUSR1, SIGUSR2) at any time, end the run
      // without a question.
      jobstate& job = run.job;
      closer = std::make_unique<closeonsignal>(d, [&job](int sig) {
        if ((sig != SIGINT && sig != SIGTERM) || job.insetup.load()) job.stopsignal.store(sig);
      });
      if (openwin) window = openwin(d, run.job.queue);
      if (!window && ::isatty(STDERR_FILENO)) {
        echo = std::make_unique<consoleecho>(d, ctl_infoline, STDERR_FILENO, true);
        progress = std::make_unique<consoleecho>(d, ctl_percent, progressline, STDERR_FILENO, true);
        title = std::make_unique<consoletitle>(d, STDERR_FILENO);
      }
    }
    code = rundialog(run, stages);
  }
  // A worker that did not reach a safe point in time may still use what the exit steps release.
  if (waitlivethreads(stopwaitms)) exitsteps(run);
  return code;
}

}  // namespace ostrel
