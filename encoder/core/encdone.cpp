#include "encoder/core/encdone.h"

#include <algorithm>
#include <string>

#include "common/clocks.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/poweroff.h"
#include "platform/threads.h"

namespace ostrel {

namespace {

// An integer right-aligned in `width` characters written over `line` from `pos`.
void putnumber(std::string& line, std::size_t pos, std::size_t width, int v) {
  std::string s = std::to_string(v);
  if (s.size() > width) s = std::string(width, '*');
  line.replace(pos, width, std::string(width - s.size(), ' ') + s);
}

constexpr std::string_view finishedtext = " (  ) encoding finished...";
constexpr std::string_view terminatedtext = " (  ) encoding terminated on error...";
constexpr std::string_view shutdowntext = " ---------> shutdown in     s <---------";

std::string_view lefttrim(std::string_view s) {
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

}  // namespace

std::string endnotes(encrun& run) {
  const encflags& ef = run.flags;
  std::string tail;
  bool errors = false;
  for (const endnote& n : ef.endnotes) {
    const std::string_view prefix = n.error ? "ERROR, " : "WARNING, ";
    const std::string_view text = lefttrim(n.text);
    tail.append(", ").append(prefix).append(text);
    if (run.job.errorfd >= 0) writefd(run.job.errorfd, std::string(prefix) + std::string(text) + "\n");
    errors = errors || n.error;
  }
  int ok = exit_ok;
  if (errors) run.flags.exitcode.compare_exchange_strong(ok, exit_witherrors);
  return tail;
}

void encdone(encrun& run, stagerec& /*rec*/) {
  jobstate& job = run.job;
  const std::string notes = endnotes(run);
  // The countdown line with every note whole behind it: the information line goes on at its
  // next lines and scrolls, so no note is cut short (a script over several projects may leave
  // one for each of them).
  auto endline = [&](int secs) {
    std::string line(run.flags.fatalio.load() ? terminatedtext : finishedtext);
    if (secs > 0) putnumber(line, 2, 2, secs);
    line += notes;
    return line;
  };
  int n = std::min(run.params.waitsecs, 99);
  // Without a countdown the notes still get their line.
  if (n <= 0 && !notes.empty()) job.showinfo(endline(0));
  if (n > 0) {
    job.runstate.store(run_showing);
    for (int i = 1; i <= n; ++i) {
      const std::string line = endline(n - i + 1);
      job.showinfo(line);
      sleepms(1000);
      if (stoprequested()) return;
    }
  }
  if (job.shutdown.load()) {
    job.runstate.store(run_showing);
    int column = 1, step = 10;
    bool poweroffnow = true;
    for (int count = 300; count >= 1; --count) {
      std::string line(static_cast<std::size_t>(column - 1), ' ');
      line += shutdowntext;
      putnumber(line, static_cast<std::size_t>(column - 1) + 24, 3, count);
      job.showinfo(rtrim(line));
      sleepms(1000);
      if (stoprequested()) return;
      column += step;
      if (column == 101) step = -10;
      if (column == 1) step = 10;
      if (!job.shutdown.load()) {
        poweroffnow = false;
        break;
      }
    }
    // A refused power-off is said on the information line for a while before the run ends.
    if (poweroffnow && !poweroff() && job.dialogrun) {
      job.showinfo(poweroffrefused);
      sleepms(refusalms);
    }
  }
  job.runstate.store(run_finished);
  job.wake();
}

}  // namespace ostrel
