#include "encoder/passes/pass2loop.h"

#include <algorithm>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/core/fatalio.h"
#include "encoder/bitstream/bits.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/gopdecide.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/ipbq.h"
#include "encoder/ratecontrol/p2feedback.h"
#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

namespace {

// The most attempts at a GOP of n pictures. The maximum-bitrate decision raises the quantisers by
// at least 3 % an attempt and gives up once all three are above 30.9 (at most 117 raises from 1.0);
// the decoder-buffer check sends a GOP back at most 4 x n times in a row. Because the maximum-
// bitrate decision's acceptance clears the redo count that bounds the buffer check, the two could
// alternate without end on a GOP that no quantiser gets into the buffer: the bound stops that.
int p2attempts(int n) { return 4 * n + 120; }

// The decisions of the second pass between the GOP loop's attempts.
class pass2mode {
 public:
  pass2mode(encrun& run, srccheck& chk) : run_(run), chk_(chk), plangops_(run.count.gops) {}

  modehooks hooks() {
    modehooks m;
    m.quant = [this](const gopattempt& at, std::array<float, 4>& qtype) { quant(at, qtype); };
    m.picture = [this](const gopattempt&, int pos, picjob& job) {
      job.sizelimit = sizelimit_;
      job.qx1000 = qx1000(typeq(job.pictype), q_.factors[static_cast<std::size_t>(pos)]);
    };
    m.decide = [this](const gopattempt& at) { return decide(at); };
    m.accepted = [this](const gopattempt& at) { accepted(at); };
    m.maxattempts = p2attempts;
    m.quantused = [](const picjob& job) { return double{static_cast<float>(job.qx1000) / 1000.0f}; };
    m.pass2 = &chk_;
    return m;
  }

 private:
  float typeq(int type) const { return type == typei ? q_.qi : type == typep ? q_.qp : q_.qb; }

  // A GOP's first attempt takes its base quantiser from the plan and the feedback; a redo keeps
  // the quantisers and factors that the decisions raised.
  void quant(const gopattempt& at, std::array<float, 4>& qtype) {
    if (at.attempt == 1) {
      vbvstate& vs = run_.vbv;
      vs.redos = vs.winredos = 0;
      p2gop g;
      g.g = at.gop;
      g.gops = plangops_;
      g.framesleft = run_.params.nframes - at.framesdone;
      g.produced = run_.count.sumbits;
      g.mbcount = run_.params.mbcount;
      g.firstbits = firstbits_;
      g.firstqi = firstqi_;
      g.raisedbits = raisedbits_;
      g.raisedqi = raisedqi_;
      const p2result r = p2ratectl(feedback_, run_.mem.gopplan, g);
      if (r.replanned) {
        if (run_.job.dialogrun && run_.job.dlg) run_.job.dlg->settext(ctl_infoline, r.infoline);
        if (run_.flags.haslog && !writelog(run_, {r.logline}))
          fatalfileerror(run_, " can't write to log file, aborting...");
      }
      setqipb(q_.qi, q_.qp, q_.qb, r.base, r.base, r.base, run_.params.brclass, at.activity);
    }
    qtype = {0.0f, q_.qi, q_.qp, q_.qb};
  }

  // The maximum bitrate first, then the decoder buffer; the first that sends the GOP back decides.
  gopverdict decide(const gopattempt& at) {
    vbvstate& vs = run_.vbv;
    const encparams& ep = run_.params;
    const int n = static_cast<int>(at.jobs.size());
    const int64_t bits = attemptbits(run_, at);
    if (at.attempt == 1) {
      measured_ = 1;
      raisedbits_ = 0;
    }
    if (at.attempt == measured_) {
      firstbits_ = bits;
      firstqi_ = q_.qi;
    } else if (at.attempt == measured_ + 1 && raisedfirst_) {
      raisedbits_ = bits;
      raisedqi_ = q_.qi;
    }
    int anchor = 0;
    redoctx rc = decisionctx(run_, anchor);
    // A first coding far below the plan: the quantisers of the clip's own scale, and again.
    float base = 0.0f;
    if (at.attempt == 1 && p2rescale(feedback_, run_.mem.gopplan, at.gop, bits, q_.qi, base)) {
      setqipb(q_.qi, q_.qp, q_.qb, base, base, base, ep.brclass, at.activity);
      measured_ = 2;
      askredo(vs, rc, {});
      return {true, vs.redos, vs.winredos};
    }
    const int32_t gopbitrate = gopbitrateof(run_, bits, n);
    qraise(q_.qi, q_.qp, q_.qb, vs, rc, gopbitrate, ep.maxbitrate, ep.profile, feedback_.slope);
    if (at.attempt == measured_) raisedfirst_ = vs.redos > 0;
    if (vs.redos > 0) return {true, vs.redos, vs.winredos};
    return bufferdecision(run_, n, q_.factors, rc);
  }

  // The frame log of the GOP's pictures in coding order, the mismatches of the reads so far and
  // the buffer bar.
  void accepted(const gopattempt& at) {
    if (!logpictures(run_, at)) return;
    if (run_.job.dialogrun && run_.job.dlg) {
      const std::string text = mismatchtext(chk_);
      if (!text.empty()) run_.job.dlg->settext(ctl_infoline, text);
    }
    progressbuffer(run_.job, !run_.flags.novbv, run_.vbv.lowest, run_.vbv.bufsize);
  }

  encrun& run_;
  srccheck& chk_;
  const int32_t plangops_;  // the GOPs of the plan: the first pass's count
  const int32_t sizelimit_ = p2sizelimit(run_.params, run_.flags);
  ipbq q_;
  p2state feedback_;
  int64_t firstbits_ = 0;  // the bits of the last GOP's measured coding
  float firstqi_ = 0.0f;   // and its I quantiser
  int measured_ = 1;          // the attempt whose coding the feedback measures
  bool raisedfirst_ = false;  // the maximum-bitrate decision sent that coding back
  int64_t raisedbits_ = 0;    // the bits of the GOP's second coding after that (0: none)
  float raisedqi_ = 0.0f;     // and its I quantiser
};

}  // namespace

int32_t p2sizelimit(const encparams& ep, const encflags& ef) {
  if (ep.maxbitrate == nomaxbitrate) return 10000000;
  static constexpr std::array<int32_t, 4> buf = {0, 112, 448, 597};
  if (ep.mpeglevel < 1 || ep.mpeglevel > 3) return 0;
  return roundhalf(ef.sizefactor * 2.0f * 1024.0f * static_cast<float>(buf[static_cast<std::size_t>(ep.mpeglevel)]));
}

std::string mismatchtext(const srccheck& chk) {
  if (chk.mismatchsum == -1) return {};
  const auto fig = [](int32_t v) { return adjustl(fmti(v, 8)); };
  if (chk.mismatchpct > 5)
    return " ERROR, large source mismatch found in pass 2 starting at frame: " + fig(chk.firstlarge) +
           ",   count: " + fig(chk.largecount) + " frames";
  return " WARNING, small source mismatch found in pass 2,   count: " + fig(chk.smallcount) + " frames";
}

passresult pass2gops(encrun& run, loopform form, srccheck& chk, const loophooks& hooks) {
  pass2mode mode(run, chk);
  return goploop(run, form, mode.hooks(), hooks);
}

passresult pass2loop(encrun& run, srccheck& chk, const loophooks& hooks) {
  return pass2gops(run, singleform, chk, hooks);
}

passresult pass2smp(encrun& run, srccheck& chk, const loophooks& hooks) {
  return pass2gops(run, threadedform, chk, hooks);
}

}  // namespace ostrel
