#include "encoder/core/stagedone.h"

#include <string>

#include "encoder/core/encerror.h"
#include "encoder/core/fatalio.h"
#include "encoder/core/showerr.h"
#include "platform/threads.h"

namespace ostrel {

void stagedone(encrun& run, stagerec& rec) {
  jobstate& job = run.job;
  int code = rec.result;
  if (code == -1) return;
  if (code == 0) {
    job.storecommand(cmd_pass1);
    job.wake();
    return;
  }
  if (code == err_avsscript) {
    // The fixed message first, then the frame server's own message counted down.
    showerr2(job, errmessage(code));
    if (!stoprequested()) showerr(job, rec.detail);
    logerror(run, " " + std::string(errmessage(code)) + " " + rec.detail);
  } else if (std::string text = errtext(code, rec.detail, run.flags.diskneed); !text.empty()) {
    logerror(run, " " + text);  // a log that the set-up opened keeps the reason too
    showerr(job, text);
  }
  job.storecommand(cmd_none);
  run.flags.exitcode.store(1);
  job.runstate.store(run_finished);
  job.wake();
}

}  // namespace ostrel
