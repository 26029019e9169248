#include "encoder/core/showerr.h"

#include <algorithm>
#include <string>

#include "common/clocks.h"
#include "common/text.h"
#include "encoder/core/records.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace ostrel {

namespace {

// A display line: prefix and text, cut to the length of a message line.
std::string displayline(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  if (line.size() > textlen) line.resize(textlen);
  return line;
}

// The error as one line where nothing else would show it.
void errorline(const jobstate& job, std::string_view text) {
  if (job.errorfd < 0) return;
  std::string line = "ERROR, ";
  line.append(rtrim(text.substr(std::min(text.find_first_not_of(' '), text.size()))));
  writefd(job.errorfd, escapecontrols(line) + "\n");
}

}  // namespace

void showerr(jobstate& job, std::string_view text) {
  job.runstate.store(run_showing);
  errorline(job, text);
  if (!job.dialogrun) return;
  std::string line = displayline(" ( ) ERROR, ", text);
  for (int n = 9; n >= 1; --n) {
    line[2] = static_cast<char>('0' + n);
    job.showinfo(rtrim(line));
    sleepms(1000);
    if (stoprequested()) return;
  }
}

void showerr2(jobstate& job, std::string_view text) {
  job.runstate.store(run_showing);
  errorline(job, text);
  if (!job.dialogrun) return;
  job.showinfo(rtrim(displayline("ERROR, ", text)));
  sleepms(2000);
}

}  // namespace ostrel
