#include "encoder/passes/onepassvbr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/core/fatalio.h"
#include "encoder/core/showerr.h"
#include "encoder/bcoding/codebpic.h"
#include "encoder/bitstream/bits.h"
#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "encoder/passes/cqmbrloop.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/ipbq.h"
#include "encoder/ratecontrol/vbrplan.h"
#include "framesource/framesrc.h"
#include "framesource/readsrc.h"
#include "common/mpegcodes.h"
#include "platform/threads.h"

namespace ostrel {

vbrfactors vbrsamplefactors(int brclass) {
  if (brclass <= 1) return {0.8f, 1.0f};
  if (brclass == 2) return {0.85f, 1.1f};
  if (brclass == 3) return {0.9f, 1.3f};
  return {1.0f, 1.4f};
}

vbrgopshape vbrshape(const encparams& ep, const encflags& ef) {
  vbrgopshape s;
  s.l = std::clamp(ef.autogop ? ep.autogoplen : ep.goplen, 1, maxgoppics);
  s.np = (s.l - 1) / 3;
  s.nb = s.l - 1 - s.np;
  return s;
}

bool vbrfit(const int64_t (&sums)[3], int nframes, double fps, int32_t bitrate, float& base) {
  // Rows (1, r, r^2) of the three sample bitrates in Mbit/s against the sweep's 1/Q.
  std::array<double, 9> a{};  // column by column
  const std::array<double, 3> y = {0.1, 0.2, 0.5};
  for (int k = 0; k < 3; ++k) {
    const double r = static_cast<double>(sums[k]) * 8.0 * fps / nframes / 1000000.0;
    a[static_cast<std::size_t>(k)] = 1.0;
    a[static_cast<std::size_t>(3 + k)] = r;
    a[static_cast<std::size_t>(6 + k)] = r * r;
  }
  std::array<double, 9> m{}, inv{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        m[static_cast<std::size_t>(j * 3 + i)] += a[static_cast<std::size_t>(i * 3 + k)] * a[static_cast<std::size_t>(j * 3 + k)];
  if (matinv(m, inv, 3) != 0) return false;
  std::array<double, 3> aty{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) aty[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i * 3 + k)] * y[static_cast<std::size_t>(k)];
  std::array<double, 3> c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[static_cast<std::size_t>(i)] += inv[static_cast<std::size_t>(j * 3 + i)] * aty[static_cast<std::size_t>(j)];
  const double rate = bitrate / 1000000.0;
  const double invq = c[0] + rate * (c[1] + rate * c[2]);
  if (!std::isfinite(invq)) return false;
  // The model gives 1/Q: content that needs fewer bits than asked for even at quantiser 1 gives
  // more than 1 and takes quantiser 1; a rate below what quantiser 31 gives (1/Q at or below
  // 1/31, or no positive 1/Q at all) takes 31, as the type quantisers are kept.
  base = invq <= 1.0 / 31.0 ? 31.0f : static_cast<float>(std::clamp(1.0 / invq, 1.0, 31.0));
  return true;
}

vbrstep vbrstepof(const encparams& ep, const framearray<int64_t>& plan, int64_t bitswritten, int framesdone, int n) {
  vbrstep s;
  s.bitswritten = bitswritten;
  s.planbytes = plan[ep.firstframe + framesdone + n - 1];
  s.framesleft = ep.nframes - framesdone;
  s.bitrate = ep.bitrate;
  return s;
}

namespace {

// The texts that differ between the two forms of the stage.
struct vbrtexts {
  std::array<const char*, 4> spin;
  const char* low;
  const char* high;
};

constexpr vbrtexts singletexts = {
    {"stage 1,    Q:  sweep  \\", "stage 1,    Q:  sweep  |", "stage 1,    Q:  sweep  /", "stage 1,    Q:  sweep  --"},
    " very low Quantizer, please reconsider settings",
    " very high Quantizer, please reconsider settings"};
constexpr vbrtexts threadtexts = {
    {"stage 1,    Q:  sweep   \\", "stage 1,    Q:  sweep   |", "stage 1,    Q:  sweep   /",
     "stage 1,    Q:  sweep   --"},
    " very low Quantizer, bad Q estimation, please reconsider settings",
    " very high Quantizer, bad Q estimation, please reconsider settings"};

constexpr std::array<float, 3> sweep = {10.0f, 5.0f, 2.0f};

// The sample groups of the analysis: their frames in ring slots 1..3, coded into contexts 1..3
// directly on this thread, only counting bits.
class sampler {
 public:
  sampler(encrun& run, const loophooks& hooks)
      : run_(run),
        server_(run.params, run.flags, run.mem),
        env_(run, run.mem, run.params, run.flags, run.mask, st_, server_),
        vlc_(run.params.intravlc == 1 ? 1 : 0),
        penv_(run.params, run.flags, run.mats, run.hdr, run.mem, vlc_),
        shape_(vbrshape(run.params, run.flags)),
        limit_(p2sizelimit(run.params, run.flags)) {
    penv_.internalerr = [&run](std::string_view text) { showerr(run.job, text); };
    penv_.grow = hooks.grow;
    picdone_ = hooks.picdone;
  }

  // Walks the flagged frames of first..last in order, three to a group in ring slots 1..3, and
  // calls `group` after each complete group. With `firstonly` only each group's first frame keeps
  // its flag, and a group that the range cuts short keeps none (it has no size). False when the
  // stage thread was asked to stop (`stopped`) or `group` returned false.
  template <class F>
  bool walk(framearray<uint8_t>& flags, int first, int last, bool firstonly, bool& stopped, F group) {
    int c = 0, head = 0;
    for (int f = first; f <= last; ++f) {
      if ((flags[f] & 1) == 0) continue;
      vbrfetch(env_, f, ++c);
      if (c == 1) head = f;
      else if (firstonly) flags[f] = 0;
      if (c < 3) continue;
      c = 0;
      if (!safepoint()) {
        stopped = true;
        return false;
      }
      if (!group()) return false;
    }
    if (firstonly && c > 0) flags[head] = 0;
    return true;
  }

  // Codes the group at the three quantisers x 1000 (I, P, B) and returns the estimated size of a GOP in
  // bytes; a picture's non-zero status goes to `status`. A type that the GOP shape does not have
  // is not coded (its count would be 0; with the shortest GOPs its context may not exist).
  int64_t code(int32_t qi, int32_t qp, int32_t qb, int32_t& status) {
    encmem& mem = run_.mem;
    auto bytes = [&](int slot) { return int64_t{mem.ctx[static_cast<std::size_t>(slot)].sizebytes}; };
    auto run = [&](picjob& job, auto coder) {
      job.sizelimit = limit_;
      coder(job);
      if (picdone_) picdone_(job);
      if (job.status != 0 && status == 0) status = job.status;
    };
    picjob i;
    i.ringslot = 1, i.ctxslot = 1, i.pictype = typei, i.qx1000 = qi;
    run(i, [&](picjob& j) { codeipic(penv_, j); });
    anchors_.bytes[1] = mem.ctx[1].sizebytes;
    int64_t size = bytes(1);
    if (shape_.np > 0 || shape_.nb > 0) {
      picjob p;
      p.ringslot = 3, p.ctxslot = 2, p.fwdslot = 1, p.pictype = typep, p.qx1000 = qp;
      run(p, [&](picjob& j) { encppic(penv_, j); });
      anchors_.bytes[2] = mem.ctx[2].sizebytes;
      size += shape_.np * bytes(2);
    }
    if (shape_.nb > 0) {
      picjob b;
      b.ringslot = 2, b.ctxslot = 3, b.fwdslot = 1, b.bwdslot = 2, b.pictype = typeb, b.qx1000 = qb;
      run(b, [&](picjob& j) { codebpic(penv_, j, anchors_); });
      size += shape_.nb * bytes(3);
    }
    return size;
  }

  const vbrgopshape& shape() const { return shape_; }

 private:
  encrun& run_;
  readstate st_;
  serverfetch server_;
  readenv env_;
  int32_t vlc_;
  picenv penv_;
  anchorsizes anchors_;
  const vbrgopshape shape_;
  const int32_t limit_;
  std::function<void(const picjob&)> picdone_;
};

// The labels of the two times in the dialog: the analysis's and the final encode's.
enum : int { ctl_pass1label = 1082, ctl_pass2label = 1083 };

dialog* dialogof(encrun& run) { return run.job.dialogrun ? run.job.dlg.get() : nullptr; }

// The progress of a sampling: the bar, the pass clock and the percentage.
void sampleprogress(encrun& run, int pct) {
  dialog* d = dialogof(run);
  if (!d) return;
  d->setint(ctl_passbar, pct);
  d->settext(ctl_timeused, hhmmss(roundhalf(run.clock.passsecs(false, run.job.pausedsecs.load()))));
  d->settext(ctl_percent, adjustl(fmti(pct, 3) + "%"));
}

// Opens the script again before a stage that reads the clip anew, and checks that it still
// delivers the video the encode was set up for. False after the message and the log line.
bool reopenscript(encrun& run, const char* stage) {
  if (!run.flags.avsinput) return true;
  const encparams& ep = run.params;
  const encflags& ef = run.flags;
  avsfree();
  int memory = ef.avsmemory;
  srcvideo v;
  std::string message;
  bool ok = avsinit(memory) == 0 && avsimport(run.paths.inname, v, message, textlen) == 0;
  std::string what = "invoke environment error";
  if (ok) {
    int code = 0;
    const double fps = v.rateden > 0 ? fpscode(static_cast<int>(v.ratenum), static_cast<int>(v.rateden), code) : 0.0;
    ok = v.width == ep.width && v.height == ep.dispheight && v.frames == ep.srcframes && v.format == ef.srcformat &&
         fps == ef.fps;
    what = "the script delivers other video than at the start of the encode";
  }
  if (ok) return true;
  const std::string text = std::string("Avisynth message: ") + what + " - " + stage;
  showerr(run.job, text);
  if (ef.haslog && !writelog(run, {" *** ERROR, " + text})) fatalfileerror(run, " can't write to log file, aborting...");
  return false;
}

}  // namespace

vbrresult vbranalysis(encrun& run, bool threaded, const loophooks& hooks) {
  const vbrtexts& texts = threaded ? threadtexts : singletexts;
  encparams& ep = run.params;
  encflags& ef = run.flags;
  encmem& mem = run.mem;
  dialog* d = dialogof(run);
  vbrresult res;
  const int first = ep.firstframe, last = ep.lastframe;
  const float share = vbrshare(ep.nframes);
  framearray<uint8_t>& flags = mem.vbrplan.sampled;

  // Every sample is coded with frame DCT.
  for (int s = 1; s <= 3; ++s) {
    if (static_cast<std::size_t>(s) < mem.ctx.size())
      for (mbinfo& mb : mem.ctx[static_cast<std::size_t>(s)].mb) mb.dcttype = 0;
    if (static_cast<std::size_t>(s) < mem.info.size())
      for (mbentry& mb : mem.info[static_cast<std::size_t>(s)].mb) mb.fielddct = 0;
  }
  sampler smp(run, hooks);
  const vbrgopshape& shape = smp.shape();

  // Stage 1: every sample group at the three sweep quantisers.
  const int g1 = vbrpick(share, first, last, flags);
  int64_t sums[3] = {0, 0, 0};
  const bool done1 = smp.walk(flags, first, last, false, res.stopped, [&] {
    ++res.groups1;
    for (std::size_t k = 0; k < sweep.size(); ++k) {
      const float q = sweep[k];
      sums[k] += smp.code(trunc32(q * 1000.0f), trunc32(q * 1000.0f * ef.pfactor), trunc32(q * 1000.0f * ef.bfactor),
                          res.status);
    }
    if (res.status != 0) return false;
    if (d) {
      const int pct = res.groups1 * 50 / g1;
      d->settext(ctl_statusline, texts.spin[static_cast<std::size_t>(res.groups1 % 4)]);
      sampleprogress(run, pct);
    }
    return true;
  });
  if (!done1) return res;

  // The fit: each sum scaled from the groups coded to the whole clip. Without a complete group
  // there is nothing to fit.
  float base = 0.0f;
  if (res.groups1 > 0) {
    const float x = static_cast<float>(ep.nframes) / static_cast<float>(shape.l * res.groups1);
    for (int64_t& s : sums) s = static_cast<int64_t>(std::trunc(static_cast<float>(s) * x));
  }
  if (res.groups1 == 0 || !vbrfit(sums, ep.nframes, ef.fps, ep.bitrate, base)) {
    res.code = err_vbrfit;
    return res;
  }
  ef.cqvalue = base;
  if (d) {
    const float start = 0.95f * base;
    d->settext(ctl_statusline, std::string(rtrim("stage 2,    base Q: " + fmtf(start, 8, 2))));
    if (start < 1.5f) d->settext(ctl_infoline, texts.low);
    if (start > 12.0f) d->settext(ctl_infoline, texts.high);
  }

  // The second sampling at the predicted quantisers: one size per group, at the group's first
  // frame, the only one that stays flagged.
  const int g2 = vbrpick(2.0f * share, first, last, flags);
  if (!reopenscript(run, "prediction, stage 2")) {
    res.code = 700;
    return res;
  }
  std::vector<int32_t> sizes;
  try {
    sizes.reserve(static_cast<std::size_t>(g2) + 2);
  } catch (const std::bad_alloc&) {
    res.code = 269;
    return res;
  }
  const float qi = std::clamp(base, 1.0f, 31.0f);
  const float qp = std::clamp(base * ef.pfactor, 1.0f, 31.0f);
  const float qb = std::clamp(base * ef.bfactor, 1.0f, 31.0f);
  const bool done2 = smp.walk(flags, first, last, true, res.stopped, [&] {
    ++res.groups2;
    const int64_t size = smp.code(trunc32(qi * 1000.0f), trunc32(qp * 1000.0f), trunc32(qb * 1000.0f), res.status);
    if (res.status != 0) return false;
    sizes.push_back(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
    sampleprogress(run, res.groups2 * 50 / g2 + 50);
    return true;
  });
  if (!done2) return res;
  vbrsizes(sizes, flags, mem.vbrplan.plansize, {first, last, ep.bitrate, ep.maxbitrate, ef.fps});
  return res;
}

passresult onepassvbrgops(encrun& run, stagerec& rec, loopform form, const loophooks& hooks) {
  encparams& ep = run.params;
  encflags& ef = run.flags;
  dialog* d = dialogof(run);
  passresult res;

  run.vbv.redos = run.vbv.winredos = 0;
  ef.cqmaxmode = false;
  ef.writestream = false;
  ef.writedbs = false;
  ef.onepasscq = true;
  const vbrfactors fac = vbrsamplefactors(ep.brclass);
  ef.pfactor = fac.p;
  ef.bfactor = fac.b;
  ef.vbrsampling.store(true);
  run.clock.passsecs(true, 0.0f);

  if (d) {
    progressstart(run.job, passkind::vbrsampling, ep.nframes, false);
    d->setenabled(ctl_suspend, false);
    d->settext(ctl_statusline, "stage 1,    Q:  sweep");
    d->settext(ctl_pass1label, "sampling");
    d->settext(ctl_pass2label, "pass 1");
    for (int id : {ctl_previewoff, ctl_previewon, ctl_zoom, ctl_zoomstep}) d->setenabled(id, false);
  }

  const vbrresult an = vbranalysis(run, form.threads, hooks);
  ef.vbrsampling.store(false);
  if (an.stopped || an.status != 0 || an.code != 0) {
    rec.result = an.code != 0 ? an.code : -1;
    if (an.code == err_vbrfit) rec.detail = vbrfitdetail;
    res.status = an.status;
    res.stopped = an.stopped;
    return res;
  }

  ef.writestream = true;
  ef.cqmaxmode = true;
  const float analysis = run.clock.passsecs(false, run.job.pausedsecs.load());
  ef.pass1start = run.clock.wallsecs();  // the encoding time covers the final encode only
  if (d) {
    d->settext(ctl_pass1time, hhmmss(roundhalf(analysis)));
    for (int id : {ctl_previewoff, ctl_previewon, ctl_zoom, ctl_zoomstep}) d->setenabled(id, true);
  }
  if (!reopenscript(run, "pass 1")) {
    rec.result = 700;
    return res;
  }
  if (d) {
    d->setenabled(ctl_suspend, true);
    d->settext(ctl_framecount, adjustl(fmti(ep.nframes, 8)) + "  frames");
  }

  // The final encode: constant quality with a maximum bitrate, every GOP's type quantisers from
  // the GOP quantiser q, which the plan steers towards the feedback base Q.
  float bigq = 0.95f * ef.cqvalue, q = bigq;
  vbrcounts counts;
  cqmbrvariant v;
  v.kind = passkind::vbrfinal;
  v.startq = [&](const gopattempt& at, ipbq& t) {
    setqipb(t.qi, t.qp, t.qb, q, q, q, ep.brclass, at.activity);
  };
  v.accepted = [&](const gopattempt& at) {
    const int n = at.lay ? at.lay->n : 0;
    vbrfeedback(counts, vbrstepof(ep, run.mem.vbrplan.plansize, run.m2v.streambits, at.framesdone, n), bigq, q);
  };
  res = cqmbrgops(run, form, v, hooks);
  rec.result = -1;
  return res;
}

passresult onepassvbr(encrun& run, stagerec& rec, const loophooks& hooks) {
  return onepassvbrgops(run, rec, singleform, hooks);
}

passresult onepassvbrmt(encrun& run, stagerec& rec, const loophooks& hooks) {
  return onepassvbrgops(run, rec, threadedform, hooks);
}

}  // namespace ostrel
