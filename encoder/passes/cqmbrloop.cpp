#include "encoder/passes/cqmbrloop.h"

#include <algorithm>
#include <array>
#include <vector>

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
  cqmbrmode(encrun& run, bool forcedlines, const cqmbrvariant& variant = {})
      : run_(run), forcedlines_(forcedlines), variant_(variant) {}

  modehooks hooks() {
    modehooks m;
    m.quant = [this](const gopattempt& at, std::array<float, 4>& qtype) { quant(at, qtype); };
    m.picture = [this](const gopattempt&, int pos, picjob& job) { picture(pos, job); };
    m.decide = [this](const gopattempt& at) { return decide(at); };
    m.accepted = [this](const gopattempt& at) { accepted(at); };
    m.maxattempts = [](int n) { return cqmbrattempts(n); };
    m.quantused = [](const picjob& job) { return double{static_cast<float>(job.qx1000) / 1000.0f}; };
    m.shownq = [this] { return shown(); };
    m.kind = variant_.kind;
    return m;
  }

 private:
  // What an attempt hands a picture.
  struct handed {
    int32_t qx1000 = 0, sizelimit = 0;
    bool operator==(const handed&) const = default;
  };

  // The type quantiser that an unforced picture of type `type` starts from.
  static float& startq(ipbq& st, int type) { return type == typei ? st.qi : type == typep ? st.qp : st.qb; }

  // The forced quantiser of type `type` at the frame that the picture at coding position `pos`
  // shows, 0 when none is forced (always 0 without forced lines).
  float forcedat(int type, int pos) const {
    return forced_[static_cast<std::size_t>(type)][static_cast<std::size_t>(pos)];
  }

  // The size limit and quantiser of the picture of type `type` at coding position `pos` (its
  // coding-order number `coded`): while a window redo is under way, its own cap from the window
  // check, else the base limit; its type quantiser x its factor (at most 31.0), which stays the
  // start quantiser of the type's later pictures and attempts in `st`. A forced quantiser is the
  // picture's in every attempt: no raise, factor or window cap changes it, and it leaves the type
  // quantiser of the pictures after it as it found it.
  handed handout(ipbq& st, int type, int pos, int32_t coded) const {
    const sizecaps& caps = run_.mem.piccap;
    const auto k = static_cast<std::size_t>(coded);
    if (const float f = forcedat(type, pos); f > 0.0f) return {roundhalf(f * 1000.0f), base_};
    float& q = startq(st, type);
    q = std::min(q * st.factors[static_cast<std::size_t>(pos)], 31.0f);
    return {roundhalf(q * 1000.0f), run_.vbv.winredos > 0 && k < caps.size() ? caps[k] : base_};
  }

  // What the attempt that the decisions ask for would hand its pictures, in coding order.
  std::vector<handed> nexthanding(const gopattempt& at) const {
    ipbq next = q_;
    std::vector<handed> out;
    for (std::size_t k = 0; k < at.jobs.size() && k < handed_.size(); ++k) {
      const picjob& job = at.jobs[k];
      out.push_back(handout(next, job.pictype, static_cast<int>(k) + 1, job.codedframe));
    }
    return out;
  }

  // The attempt that the one the decisions ask for would code again, handing every picture the
  // quantiser and size limit it had: this one, or in a GOP with forced pictures any earlier one
  // (the caps that the window check asks for and the base limits that the buffer check's redo
  // brings back can take turns there for ever). 0 when the next attempt would differ from all.
  int repeated(const gopattempt& at) const {
    const std::vector<handed> next = nexthanding(at);
    if (next == handed_) return at.attempt;
    if (forcedpics_.empty()) return 0;
    for (std::size_t a = tried_.size(); a-- > 0;)
      if (next == tried_[a]) return static_cast<int>(a) + 1;
    return 0;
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
      if (forcedlines_) startforced(at);
      kept_ = 0;
      tried_.clear();
    }
    if (!handed_.empty() && at.attempt > 1) tried_.push_back(std::move(handed_));
    handed_.clear();
    qtype = {0.0f, q_.qi, q_.qp, q_.qb};
  }

  // Every coding position's forced quantisers of each type from the frame that the picture at
  // that position shows (its temporal reference through the layout), at most 31.0. Notes the
  // pictures whose own type has a forced value for the log.
  void startforced(const gopattempt& at) {
    const encmem& mem = run_.mem;
    const std::array<const framearray<int8_t>*, 4> forced = {nullptr, &mem.forcedqi, &mem.forcedqp, &mem.forcedqb};
    forcedpics_.clear();
    for (auto& f : forced_) f.fill(0.0f);
    const goplayout& lay = *at.lay;
    for (int pos = 1; pos <= lay.n; ++pos) {
      const int frame = run_.params.firstframe + at.framesdone + lay.trefat(pos);
      for (int t = typei; t <= typeb; ++t) {
        const auto tt = static_cast<std::size_t>(t);
        const int8_t f = (*forced[tt])[frame];
        if (f <= 0) continue;
        forced_[tt][static_cast<std::size_t>(pos)] = std::min(static_cast<float>(f), 31.0f);
        if (t == lay.typeat(pos)) {
          if (!forcedpics_.empty()) forcedpics_ += ",";
          forcedpics_ += " " + std::to_string(frame) + " " + typeletter(t) + " " + std::to_string(f);
        }
      }
    }
  }

  void picture(int pos, picjob& job) {
    const handed h = handout(q_, job.pictype, pos, job.codedframe);
    job.sizelimit = h.sizelimit;
    job.qx1000 = h.qx1000;
    handed_.push_back(h);
  }

  // The maximum-bitrate decision first, then the decoder buffer; the first that sends the GOP back
  // decides. A redo that would code every picture as this attempt or (with forced pictures) an
  // earlier one did changes nothing: the maximum-bitrate decision's is passed on to the decoder
  // buffer, the decoder buffer's ends the GOP with this attempt, its fullness committed as at the
  // buffer check's own bound (for a GOP with forced pictures, as a decoder's buffer is left: never
  // below empty). The window check shrinks only the pictures without a forced quantiser.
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
    if (forcedlines_ && run_.job.dialogrun && run_.job.dlg) {
      const std::array<float, 4> q = shown();
      run_.job.dlg->settext(ctl_statusline, quantline(q[typei], q[typep], q[typeb]));
    }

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
    for (std::size_t k = 0; k < at.jobs.size(); ++k)
      if (forcedat(at.jobs[k].pictype, static_cast<int>(k) + 1) > 0.0f) g.pinned |= uint64_t{1} << k;

    int anchor = 0;
    redoctx rc = decisionctx(run_, anchor);
    win_ = mbrcheck(q_.qi, q_.qp, q_.qb, vs, window_, rc, g, mem.piccap);
    int same = 0;  // the attempt that the redo asked for would repeat
    if (vs.redos > 0 || vs.winredos > 0) {
      same = repeated(at);
      if (same == 0) return {true, vs.redos, vs.winredos};
      vs.redos = vs.winredos = 0;
    }
    gopverdict v = bufferdecision(run_, n, q_.factors, rc);
    if (v.redo) {
      same = repeated(at);
      if (same == 0) return v;
      // A GOP whose forced pictures overdraw the buffer leaves it as a decoder has it: empty at
      // worst, not in a debt that the GOPs after it would have to pay back. The fullness the
      // decoder is left with follows from the one the GOP started from, so it is taken before the
      // buffer check commits the GOP's own.
      const int32_t drained = vbvdecoderend(vs, n);
      vs.redos = 4 * n;  // the buffer check accepts at its bound
      bufferdecision(run_, n, q_.factors, rc);
      if (!forcedpics_.empty()) vs.fullness = drained;
      v = {};
    }
    if (same > 0) {
      kept_ = at.attempt;
      keptas_ = same;
    }
    return v;
  }

  // The frame log of the GOP's pictures in coding order, where forced quantisers went and which
  // windows no cap could make fit, and the buffer bar.
  void accepted(const gopattempt& at) {
    if (!logpictures(run_, at)) return;
    loglines lines;
    if (forcedlines_ && !forcedpics_.empty()) lines.push_back(forcedline(at.gop, forcedpics_));
    if (kept_ > 0) lines.push_back(keptline(at.gop, kept_, keptas_));
    const std::string gop = " *** INFO, GOP " + std::to_string(at.gop) + ": ";
    if (win_.unfit > 0)
      lines.push_back(gop + "the previous GOP's last anchor alone overfills the decoder buffer in " +
                      std::to_string(win_.unfit) + " window(s) from picture " + std::to_string(win_.firstunfit) +
                      " on, kept as coded");
    if (win_.forcedunfit > 0)
      lines.push_back(gop + "pictures with forced quantisers overfill the decoder buffer in " +
                      std::to_string(win_.forcedunfit) + " window(s) from picture " +
                      std::to_string(win_.firstforcedunfit) + " on, kept as coded");
    if (!lines.empty() && run_.flags.haslog && !writelog(run_, lines))
      fatalfileerror(run_, " can't write to log file, aborting...");
    win_ = {};
    if (variant_.accepted) variant_.accepted(at);
    progressbuffer(run_.job, !run_.flags.novbv, run_.vbv.lowest, run_.vbv.bufsize);
  }

  // What a picture of each type at coding position 1 starts from: its forced quantiser, else the
  // type quantiser.
  std::array<float, 4> shown() const {
    std::array<float, 4> q = {0.0f, q_.qi, q_.qp, q_.qb};
    for (int t = typei; t <= typeb; ++t)
      if (const float f = forcedat(t, 1); f > 0.0f) q[static_cast<std::size_t>(t)] = f;
    return q;
  }

  encrun& run_;
  const bool forcedlines_;
  const cqmbrvariant variant_;
  const int32_t base_ = p2sizelimit(run_.params, run_.flags);  // every picture's limit without a window cap
  ipbq q_;  // the type quantisers and factors that the unforced pictures start from
  std::array<std::array<float, maxgoppics + 1>, 4> forced_{};  // by type and coding position
  std::vector<handed> handed_;  // what the latest attempt handed its pictures, in coding order
  // What each earlier attempt of the GOP handed its pictures (entry a for attempt a + 1).
  std::vector<std::vector<handed>> tried_;
  int kept_ = 0;    // the attempt kept because the redo asked for would have changed nothing
  int keptas_ = 0;  // the attempt that redo would have coded again (kept_ itself, or an earlier one)
  mbrwindow window_;
  winresult win_;           // what the latest window check found unfit
  std::string forcedpics_;  // the GOP's pictures with forced quantisers, for the log
};

}  // namespace

int cqmbrattempts(int n) {
  // The raises: the type quantisers grow by at least 3 % a raise and the decision gives up once
  // all three are above 30.9 (117 raises from 1.0). The decoder-buffer check may send a GOP back
  // 4 x n times in a row and the window check once per overfull window; but an accepting
  // maximum-bitrate decision clears the redo count that bounds the buffer check, so without this
  // bound a GOP that nothing fits into the buffer would be coded for ever.
  return 117 + 5 * n + 1;
}

std::string keptline(int32_t gop, int attempt, int as) {
  return " *** INFO, GOP " + std::to_string(gop) + ": attempt " + std::to_string(attempt) +
         " kept, a redo would code every picture as " +
         (as == attempt ? std::string("it") : "attempt " + std::to_string(as)) + " did";
}

std::string forcedline(int32_t gop, const std::string& pictures) {
  return " *** INFO, GOP " + std::to_string(gop) + ": forced quantisers at frames" + pictures;
}

passresult cqmbrgops(encrun& run, loopform form, bool forcedlines, const loophooks& hooks) {
  cqmbrmode mode(run, forcedlines);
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
