#include "encoder/app/entry.h"

#include <unistd.h>

#include <charconv>
#include <memory>

#include "common/text.h"
#include "encoder/app/findini.h"
#include "encoder/app/progressdlg.h"
#include "encoder/passes/progress.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

namespace ostrel {

probeopts probeargs(const std::vector<std::string>& args) {
  probeopts p;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string w = args[i];
    lowcase(w);
    if (w == "-silent") {
      p.silent = true;
    } else if (w == "-ini" && i + 1 < args.size()) {
      p.ini = args[++i];
    }
  }
  return p;
}

int readcount(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  text.remove_prefix(i);
  std::string_view word = text.substr(0, text.find_first_of(" ,/"));
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  int n = 0;
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  return ec == std::errc() && p == word.data() + word.size() ? n : 0;
}

void startup(encrun& run) {
  run.flags.cpustart = sysclock().cpuseconds();
  run.clock.wallsecs();  // fixes the wall-clock origin at the program start
  run.job.stagethread.close();
  if (auto v = envvar("NUMBER_OF_PROCESSORS", 20)) run.job.nprocs = readcount(*v);
  run.job.stageprio = prio_normal;
  run.job.reportprio = prio_abovenormal;
}

int encmain(encrun& run, const encstages& stages, const std::vector<std::string>& args,
            std::span<const resource> res) {
  startup(run);
  probeopts opts = probeargs(args);
  run.job.dialogrun = findini(opts.ini, opts.silent, progdir());
  if (!run.job.dialogrun) return runsilent(run, stages);

  openprogress(run.job, res, 1);
  // Without a window the terminal is the view: the information line and the pass's progress
  // (after every update, when the percentage is written) are echoed to it, the window title
  // becomes its title, and its interrupt is the window's close request.
  std::unique_ptr<consoleecho> echo, progress;
  std::unique_ptr<consoletitle> title;
  std::unique_ptr<closeonsignal> closer;
  if (run.job.dlg) {
    dialog& d = *run.job.dlg;
    if (::isatty(STDERR_FILENO)) {
      echo = std::make_unique<consoleecho>(d, ctl_infoline, STDERR_FILENO, true);
      progress = std::make_unique<consoleecho>(d, ctl_percent, progressline, STDERR_FILENO, true);
      title = std::make_unique<consoletitle>(d, STDERR_FILENO);
    }
    closer = std::make_unique<closeonsignal>(d);
  }
  return rundialog(run, stages);
}

}  // namespace ostrel
