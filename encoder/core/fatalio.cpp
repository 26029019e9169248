#include "encoder/core/fatalio.h"

#include <string>

#include "encoder/core/showerr.h"

namespace ostrel {

std::string incomplete(const encrun& run) {
  const file& out = run.files[encunit::stream];
  if (!out.isopen()) return std::string();
  // A stream this run created and that holds no byte yet is removed at the end of the run.
  if (run.files.outlock.created() && run.files.outlock.bytes() == 0)
    return ", no picture reached the stream " + out.name() + ", which is removed";
  return ", the stream " + out.name() + " is incomplete";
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
