#include "encoder/app/fatalio.h"

#include <string>

#include "encoder/app/showerr.h"

namespace ostrel {

void fatalfileerror(encrun& run, std::string_view text) {
  file& log = run.files[encunit::log];
  if (log.isopen()) log.writeline(" *** ERROR," + std::string(text));  // nothing more to do if it fails
  showerr2(run.job, text);
  run.flags.fatalio.store(true);
  run.job.storecommand(cmd_fatal);
  run.job.wake();
}

}  // namespace ostrel
