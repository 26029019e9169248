#include "encoder/passes/cqmbrloop.h"

#include <algorithm>
#include <array>

#include "encoder/core/fatalio.h"
#include "encoder/bitstream/bits.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/gopdecide.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/ipbq.h"
#include "encoder/ratecontrol/mbrcheck.h"
#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

namespace {

float clampq(float q) { return std::min(std::max(q, 1.0f), 31.0f); }

constexpr char typeletter(int type) { return type == typei ? 'I' : type == typep ? 'P' : 'B'; }

// The decisions of constant quality with a maximum bitrate between the GOP loop's attempts.
class cqmbrmode {
 public:
  cqmbrmode(encrun& run, bool lists, const cqmbrvariant& variant = {})
      : run_(run), lists_(lists), variant_(variant) {}

  modehooks hooks() {
    modehooks m;
    m.quant = [this](const gopattempt& at, std::array<float, 4>& qtype) { quant(at, qtype); };
    m.picture = [this](const gopattempt&, int pos, picjob& job) { picture(pos, job); };
    m.decide = [this](const gopattempt& at) { return decide(at); };
    m.accepted = [this](const gopattempt& at) { accepted(at); };
    m.maxattempts = [lists = lists_](int n) { return cqmbrattempts(n, lists); };
    m.quantused = [](const picjob& job) { return double{static_cast<float>(job.qx1000) / 1000.0f}; };
    m.shownq = [this] { return shown(); };
    m.kind = variant_.kind;
    return m;
  }

 private:
  // The quantiser that a picture of type `type` at coding position `pos` starts from.
  float& startq(int type, int pos) {
    if (lists_) return ql_.q[static_cast<std::size_t>(type)][static_cast<std::size_t>(pos)];
    return type == typei ? q_.qi : type == typep ? q_.qp : q_.qb;
  }

  // A GOP's first attempt starts from the constant-quality value (raises of earlier GOPs do not
  // carry over); a redo keeps what the decisions and the factors made of the quantisers.
  void quant(const gopattempt& at, std::array<float, 4>& qtype) {
    if (at.attempt == 1) {
      run_.vbv.redos = run_.vbv.winredos = 0;
      if (variant_.startq) {
        variant_.startq(at, q_);
      } else {
        const encflags& ef = run_.flags;
        const float cq = ef.cqmaxvalue;
        q_.qi = clampq(cq);
        q_.qp = clampq(cq * ef.pfactor);
        q_.qb = clampq(cq * ef.bfactor);
      }
      if (lists_) startlists(at);
    }
    qtype = {0.0f, q_.qi, q_.qp, q_.qb};
  }

  // Every coding position's list entries from the forced quantisers of the frame that the picture
  // at that position shows (its temporal reference through the layout), else the type's
  // constant-quality value. Notes the pictures whose own type has a forced value for the log.
  void startlists(const gopattempt& at) {
    const encmem& mem = run_.mem;
    const std::array<const framearray<int8_t>*, 4> forced = {nullptr, &mem.forcedqi, &mem.forcedqp, &mem.forcedqb};
    const std::array<float, 4> base = {0.0f, q_.qi, q_.qp, q_.qb};
    forcedpics_.clear();
    const goplayout& lay = *at.lay;
    for (int pos = 1; pos <= lay.n; ++pos) {
      const int frame = run_.params.firstframe + at.framesdone + lay.trefat(pos);
      for (int t = typei; t <= typeb; ++t) {
        const auto tt = static_cast<std::size_t>(t);
        const int8_t f = (*forced[tt])[frame];
        ql_.q[tt][static_cast<std::size_t>(pos)] = f != 0 ? std::min(static_cast<float>(f), 31.0f) : base[tt];
        if (f != 0 && t == lay.typeat(pos)) {
          if (!forcedpics_.empty()) forcedpics_ += ",";
          forcedpics_ += " " + std::to_string(frame) + " " + typeletter(t) + " " + std::to_string(f);
        }
      }
    }
    ql_.selector = 0;
  }

  // The picture's size limit and quantiser: while a window redo is under way, its own cap from the
  // window check, else the base limit; its start quantiser x its factor (at most 31.0), which
  // stays the start quantiser of the type's or position's later pictures and attempts.
  void picture(int pos, picjob& job) {
    const sizecaps& caps = run_.mem.piccap;
    const auto k = static_cast<std::size_t>(job.codedframe);
    job.sizelimit = run_.vbv.winredos > 0 && k < caps.size() ? caps[k] : base_;
    float& q = startq(job.pictype, pos);
    q = std::min(q * q_.factors[static_cast<std::size_t>(pos)], 31.0f);
    job.qx1000 = roundhalf(q * 1000.0f);
  }

  // The maximum-bitrate decision first, then the decoder buffer; the first that sends the GOP back
  // decides.
  gopverdict decide(const gopattempt& at) {
    vbvstate& vs = run_.vbv;
    encmem& mem = run_.mem;
    const encparams& ep = run_.params;
    const int n = static_cast<int>(at.jobs.size());
    const int64_t gopbits = attemptbits(run_, at);
    // The window check reads the attempt's sizes from the picture list.
    for (const picjob& job : at.jobs) {
      const auto k = static_cast<std::size_t>(job.codedframe);
      if (k < mem.gopstats.piclist.size())
        mem.gopstats.piclist[k] = mem.ctx[static_cast<std::size_t>(job.ctxslot)].sizebytes | (job.pictype << 30);
    }
    if (lists_ && run_.job.dialogrun && run_.job.dlg)
      run_.job.dlg->settext(ctl_statusline, quantline(ql_.q[typei][1], ql_.q[typep][1], ql_.q[typeb][1]));

    mbrgop g;
    g.gop = at.gop;
    g.n = n;
    g.framesdone = at.framesdone;
    g.gopbitrate = gopbitrateof(run_, gopbits, n);
    g.maxbitrate = ep.maxbitrate;
    g.profile = ep.profile;
    g.vbvbytes = ep.vbvbytes;
    g.novbv = run_.flags.novbv;
    g.piclist = mem.gopstats.piclist;

    int anchor = 0;
    redoctx rc = decisionctx(run_, anchor);
    win_ = lists_ ? qlistcheck(ql_, vs, window_, rc, g, mem.piccap)
                  : mbrcheck(q_.qi, q_.qp, q_.qb, vs, window_, rc, g, mem.piccap);
    if (vs.redos > 0 || vs.winredos > 0) return {true, vs.redos, vs.winredos};
    return bufferdecision(run_, n, q_.factors, rc);
  }

  // The frame log of the GOP's pictures in coding order, where forced quantisers went and which
  // windows no cap could make fit, and the buffer bar.
  void accepted(const gopattempt& at) {
    if (!logpictures(run_, at)) return;
    loglines lines;
    if (lists_ && !forcedpics_.empty()) lines.push_back(forcedline(at.gop, forcedpics_));
    if (win_.unfit > 0)
      lines.push_back(" *** INFO, GOP " + std::to_string(at.gop) + ": the previous GOP's last anchor alone overfills " +
                      "the decoder buffer in " + std::to_string(win_.unfit) + " window(s) from picture " +
                      std::to_string(win_.firstunfit) + " on, kept as coded");
    if (!lines.empty() && run_.flags.haslog && !writelog(run_, lines))
      fatalfileerror(run_, " can't write to log file, aborting...");
    win_ = {};
    if (variant_.accepted) variant_.accepted(at);
    progressbuffer(run_.job, !run_.flags.novbv, run_.vbv.lowest, run_.vbv.bufsize);
  }

  std::array<float, 4> shown() const {
    if (lists_) return {0.0f, ql_.q[typei][1], ql_.q[typep][1], ql_.q[typeb][1]};
    return {0.0f, q_.qi, q_.qp, q_.qb};
  }

  encrun& run_;
  const bool lists_;
  const cqmbrvariant variant_;
  const int32_t base_ = p2sizelimit(run_.params, run_.flags);  // every picture's limit without a window cap
  ipbq q_;
  qlists ql_ = startqlists();
  mbrwindow window_;
  winresult win_;           // what the latest window check found unfit
  std::string forcedpics_;  // the GOP's pictures with forced quantisers, for the log

  // Before any GOP every entry holds a quantiser (1.0), although only positions 1..n of a GOP are
  // read.
  static qlists startqlists() {
    qlists l;
    for (auto& list : l.q) list.fill(1.0f);
    return l;
  }
};

}  // namespace

int cqmbrattempts(int n, bool lists) {
  // The raises: the type quantisers grow by at least 3 % a raise and the decision gives up once
  // all three are above 30.9 (117 raises from 1.0); the lists grow by 0.2 a raise, one list at a
  // time (450 raises from 1.0). The decoder-buffer check may send a GOP back 4 x n times in a row
  // and the window check once per overfull window; but an accepting maximum-bitrate decision clears
  // the redo count that bounds the buffer check, so without this bound a GOP that nothing fits
  // into the buffer would be coded for ever.
  return (lists ? 450 : 117) + 5 * n + 1;
}

std::string forcedline(int32_t gop, const std::string& pictures) {
  return " *** INFO, GOP " + std::to_string(gop) + ": forced quantisers at frames" + pictures;
}

passresult cqmbrgops(encrun& run, loopform form, bool lists, const loophooks& hooks) {
  cqmbrmode mode(run, lists);
  return goploop(run, form, mode.hooks(), hooks);
}

passresult cqmbrgops(encrun& run, loopform form, const cqmbrvariant& variant, const loophooks& hooks) {
  cqmbrmode mode(run, false, variant);
  return goploop(run, form, mode.hooks(), hooks);
}

passresult cqmbrloop(encrun& run, const loophooks& hooks) {
  return cqmbrgops(run, singleform, run.flags.forcedlists, hooks);
}

passresult cqmbrsmp(encrun& run, const loophooks& hooks) { return cqmbrgops(run, threadedform, false, hooks); }

passresult cqmbrsmpq(encrun& run, const loophooks& hooks) { return cqmbrgops(run, threadedform, true, hooks); }

}  // namespace ostrel
