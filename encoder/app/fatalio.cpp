/*
 * Reports a fatal file error: the text, plus a note that the open stream is incomplete, is written
 * to the open log and shown, then the fatal flag and fatal command are set.
 */
#include "encoder/app/fatalio.h"

#include <string>

#include "encoder/app/showerr.h"

namespace ostrel {

std::string incomplete(const encrun& run) {
  // Empty when the stream unit is not open, so the message then gets no suffix.
  const file& out = run.files[encunit::stream];
  return out.isopen() ? ", the stream " + out.name() + " is incomplete" : std::string();
}

void logerror(encrun& run, std::string_view text) {
  file& log = run.files[encunit::log];
  if (log.isopen()) log.writeline(" *** ERROR," + std::string(text));  // nothing more to do if it fails
}

void fatalfileerror(encrun& run, std::string_view text) {
  const std::string line = std::string(text) + incomplete(run);
  logerror(run, line);
  showerr2(run.job, line);
  run.flags.fatalio.store(true);
  run.job.storecommand(cmd_fatal);
  run.job.wake();
}

}  // namespace ostrel
