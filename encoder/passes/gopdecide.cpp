/*
 * Turns a GOP attempt's coded pictures into the inputs of the shared redo decisions: attemptbits
 * reads each picture's size from its context slot and fills the buffer model's per-picture bits,
 * bufferdecision turns vbvcheck's redo counts into a verdict, and logpictures writes the accepted
 * pictures to the frame log.
 */
#include "encoder/passes/gopdecide.h"

#include <string>

#include "encoder/bitstream/bits.h"
#include "encoder/passes/framelog.h"
#include "encoder/passes/progress.h"

namespace ostrel {

int64_t attemptbits(encrun& run, const gopattempt& at) {
  vbvstate& vs = run.vbv;
  // Cleared first so that entries past the attempt's pictures hold no bits from an earlier GOP.
  vs.picbits.fill(0);
  vs.picbits[1] = at.headerbits;
  int64_t bits = 0;
  for (std::size_t k = 0; k < at.jobs.size() && k < maxgoppics; ++k) {
    const int32_t b = run.mem.ctx[static_cast<std::size_t>(at.jobs[k].ctxslot)].sizebits;
    bits += b;
    // Entry 1 thus holds the header bits plus the first picture's bits plus 144.
    vs.picbits[k + 1] += b + 144;
  }
  return bits;
}

int32_t gopbitrateof(const encrun& run, int64_t bits, int n) {
  // For example, 1,200,000 bits at 25 fps over 12 pictures gives 2,500,000.
  return n > 0 ? trunc32(static_cast<double>(bits) * run.flags.fps / n) : 0;
}

redoctx decisionctx(encrun& run, int& anchor) {
  return redoctx{anchor, 0, false, {}, [&run](std::string_view text) {
                   if (run.job.dialogrun && run.job.dlg) run.job.dlg->settext(ctl_statusline, std::string(text));
                 }};
}

gopverdict bufferdecision(encrun& run, int n, std::array<float, maxgoppics + 1>& factors, redoctx& rc) {
  vbvstate& vs = run.vbv;
  vbvcheck(vs, run.flags.novbv, n, factors, rc);
  // No redo from the check: the default verdict accepts the attempt.
  if (vs.redos == 0) return {};
  progressbuffer(run.job, !run.flags.novbv, vs.lowest, vs.bufsize);
  return {true, vs.redos, vs.winredos};
}

bool logpictures(encrun& run, const gopattempt& at) {
  for (std::size_t k = 0; k < at.jobs.size(); ++k) {
    const picjob& job = at.jobs[k];
    // The frame number is the pass frames before this GOP plus the coding index.
    if (!framelog(run, run.flog, run.mem, at.framesdone + static_cast<int>(k), job.pictype, job.ringslot,
                  job.ctxslot, at.intravlc))
      return false;
  }
  return true;
}

}  // namespace ostrel
