#include "encoder/passes/gopcode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoder/core/preview.h"
#include "encoder/core/showerr.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/bitstream/llsfile.h"
#include "encoder/core/fatalio.h"
#include "encoder/passes/encreport.h"
#include "encoder/ratecontrol/lumgain.h"
#include "encoder/ratecontrol/vbvcheck.h"
#include "encoder/passes/progress.h"
#include "encoder/passes/pulldown.h"
#include "encoder/passes/streamcheck.h"
#include "framesource/readsrc.h"
#include "platform/threads.h"
#include "platform/workpool.h"

namespace ostrel {

namespace {

void copyrecon(const encparams& ep, encmem& mem, int from, int to) {
  const planetab& t = mem.refpics;
  const auto sz = [&](bool luma) { return static_cast<std::size_t>(luma ? ep.lumasize : ep.chromasize); };
  std::memcpy(mem.pic(t.yoff[to]), mem.pic(t.yoff[from]), sz(true));
  std::memcpy(mem.pic(t.uoff[to]), mem.pic(t.uoff[from]), sz(false));
  std::memcpy(mem.pic(t.voff[to]), mem.pic(t.voff[from]), sz(false));
}

// Slot `s` of a ring of `size` slots, reduced once when above the ring.
int wrap(int s, int size) { return s > size ? s - size : s; }

float clampq(float q) { return std::min(std::max(q, 1.0f), 31.0f); }

// Step 7 of a GOP in a pass that writes the database: the GOP header of the GOP just laid out,
// composed into the header buffer `buf` through the cursor `hdr`: the layout, the pulldown pattern
// and field count, the activity index, every picture's row activities (from the analysis record
// of its ring slot) and the matrices in use.
void putgopdbs(const encrun& run, bitpos& hdr, uint8_t* buf, const dbslayout& dlay, const goplayout& lay,
               int32_t bcount, int32_t activity, int ringbase) {
  const int n = lay.n;
  dbsgophdr g;
  g.npics = n;
  g.bcount = bcount;
  g.closedgop = run.hdr.closed_gop == 1 ? 1 : 0;
  for (int k = 0; k < n; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    g.list[kk] = lay.list[kk];
    g.types[kk] = lay.types[kk];
    g.trefs[kk] = lay.trefs[kk];
    g.pattern[kk] = run.cadence.pattern[kk];
  }
  g.fieldcount = static_cast<int32_t>(run.cadence.fields);
  g.actindex = activity;
  for (int i = 1; i <= n; ++i) {
    const int s = wrap(ringbase + lay.trefat(i) + 1, run.mem.ring.ringsize);
    for (int r = 1; r <= run.params.mbrows; ++r)
      g.rowact[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(r - 1)] =
          run.mem.info[static_cast<std::size_t>(s)].rowact[static_cast<std::size_t>(r)];
  }
  g.intra = run.mats.intra;
  g.inter = run.mats.inter;
  hdr = bitpos{buf, 0, 0};
  putdbsgophdr(hdr, dlay, g);
}

// The sizes of a coded GOP (its pictures' bytes and bits, headers not included) and the mean zone
// factor of its source frames.
struct gopsize {
  int64_t bytes = 0;
  int64_t bits = 0;
  float zonemean = 0.0f;
};

// Step 11: the GOP's sizes from its pictures' contexts, and with `listed` every picture's entry of
// the picture list (size in bytes | type << 30) from the pass's frames done (the second pass keeps
// the first pass's list).
gopsize accountgop(encrun& run, const goplayout& lay, int ringbase, bool listed) {
  encmem& mem = run.mem;
  gopsize size;
  double zonesum = 0.0;
  for (int i = 1; i <= lay.n; ++i) {
    const int r = lay.trefat(i);
    const picctx& ctx = mem.ctx[static_cast<std::size_t>(r + 1)];
    size.bytes += ctx.sizebytes;
    size.bits += ctx.sizebits;
    const int s = wrap(ringbase + r + 1, mem.ring.ringsize);
    zonesum += mem.zonefactor[mem.info[static_cast<std::size_t>(s)].srcframe];
    const auto k = static_cast<std::size_t>(run.count.framesdone + i - 1);
    if (listed && k < mem.gopstats.piclist.size()) mem.gopstats.piclist[k] = ctx.sizebytes | (lay.typeat(i) << 30);
  }
  size.zonemean = static_cast<float>(zonesum / lay.n);
  return size;
}

// Step 13's statistics of accepted GOP number `gop`: its pictures, 8 x its bytes, its mean zone
// factor.
void keepgopstats(encrun& run, int gop, int n, const gopsize& size) {
  gopstats& st = run.mem.gopstats;
  const auto g = static_cast<std::size_t>(gop);
  if (g >= st.pictures.size()) return;
  st.pictures[g] = static_cast<int8_t>(n);
  st.bits[g] = static_cast<int32_t>(8 * size.bytes);
  st.zonemean[g] = size.zonemean;
}

}  // namespace

void saverecon(const encparams& ep, encmem& mem, anchorsizes& anchors, int slot) {
  const int spare = spareslot(ep);
  copyrecon(ep, mem, slot, spare);
  anchors.bytes[static_cast<std::size_t>(spare)] = anchors.bytes[static_cast<std::size_t>(slot)];
}

void restrecon(const encparams& ep, encmem& mem, anchorsizes& anchors, int slot) {
  const int spare = spareslot(ep);
  copyrecon(ep, mem, spare, slot);
  anchors.bytes[static_cast<std::size_t>(slot)] = anchors.bytes[static_cast<std::size_t>(spare)];
}

bool keepsanchor(const goplayout& lay) { return lay.n > 1 && lay.typeat(2) == typeb; }

void initpass(encrun& run) {
  ringstart(run.mem.ring, run.params.firstframe, run.params.lastframe);
  run.hdr.closed_gop = 1;
  vbvinit(run.vbv, run.params.mpeglevel, int64_t{run.params.vbvbytes} * 8, run.hdr.bit_rate_value,
          run.flags.fps);
}

int32_t gopmeanluma(const encrun& run, int first, int n) {
  int64_t sum = 0;
  for (int f = first; f < first + n; ++f) sum += run.mem.src.lumasums[f];
  const int64_t samples = int64_t{run.params.mbcount} * 256 * n;
  return samples > 0 ? static_cast<int32_t>(sum / samples) : 0;
}

void gopmatrices(encrun& run, int32_t activity, int first, int n) {
  quantmats& qm = run.mats;
  if (run.adaptmat.extmatrix) {
    qm.intra = qm.baseintra;
    qm.inter = qm.baseinter;
    std::array<int16_t, 64> intra{}, inter{};
    for (int k = 0; k < 64; ++k) {
      intra[static_cast<std::size_t>(k)] = static_cast<int16_t>(qm.intra.w[k]);
      inter[static_cast<std::size_t>(k)] = static_cast<int16_t>(qm.inter.w[k]);
    }
    int32_t act = activity, mean = gopmeanluma(run, first, n);
    run.adaptmat.extmatrix(&act, &mean, intra.data(), inter.data());
    // Whatever the library leaves is kept to weights a stream can carry.
    for (int k = 0; k < 64; ++k) {
      qm.intra.w[k] = static_cast<uint16_t>(std::clamp<int>(intra[static_cast<std::size_t>(k)], 8, 255));
      qm.inter.w[k] = static_cast<uint16_t>(std::clamp<int>(inter[static_cast<std::size_t>(k)], 8, 255));
    }
    qm.intra.w[0] = 8;
  } else if (run.params.lumgain > 0) {
    qm.intra = qm.baseintra;
    qm.inter = qm.baseinter;
    adaptmatrix(run.params.lumgain, gopmeanluma(run, first, n), qm.intra, qm.inter);
  } else {
    return;
  }
  setrecips(qm);
}

std::string unchangedline(int32_t gop, int attempt) {
  return " *** INFO, GOP " + std::to_string(gop) + ": attempt " + std::to_string(attempt) +
         " coded as the one before it, redo bound reached, attempt " + std::to_string(attempt) + " kept";
}

std::string boundline(int32_t gop, int attempts) {
  return " *** INFO, GOP " + std::to_string(gop) + ": redo bound of " + std::to_string(attempts) +
         " attempts reached, attempt " + std::to_string(attempts) + " kept";
}

namespace {

// What an attempt made of a picture: its quantiser, size limit and size.
struct codedpic {
  int32_t qx1000 = 0, sizelimit = 0, bytes = 0;
  bool operator==(const codedpic&) const = default;
};

codedpic codedof(const encmem& mem, const picjob& job) {
  return {job.qx1000, job.sizelimit, mem.ctx[static_cast<std::size_t>(job.ctxslot)].sizebytes};
}

void keepattempt(const encmem& mem, std::span<const picjob> jobs, std::vector<codedpic>& kept) {
  kept.clear();
  for (const picjob& job : jobs) kept.push_back(codedof(mem, job));
}

bool sameattempt(const encmem& mem, std::span<const picjob> jobs, const std::vector<codedpic>& kept) {
  if (kept.size() != jobs.size()) return false;
  for (std::size_t k = 0; k < jobs.size(); ++k)
    if (!(codedof(mem, jobs[k]) == kept[k])) return false;
  return true;
}

// The GOP the reader decided, or in the second pass the GOP header read back from the database.
struct gopread {
  int32_t n = 1;
  int32_t bcount = 0;
  bool closed = false;
  int32_t activity = 1;
  const dbsgophdr* dbs = nullptr;  // the second pass: the checked GOP header
};

// What the reader works with. The reader thread holds it too, so that a reader that outlasts the
// bounded wait of a quit never works on freed memory.
struct readctx {
  explicit readctx(encrun& run)
      : server(run.params, run.flags, run.mem), env(run, run.mem, run.params, run.flags, run.mask, st, server) {}
  readstate st;
  serverfetch server;
  readenv env;
  std::optional<llsrecords> lls;
  readjob job;
  srccheck check;  // the pass-2 reader's block; the loop copies it out once the reader has ended
};

// The GOP number that a reader call files its decision under is its GOP counter + 1: the number
// of the GOP it reads less one, fixed when the call starts.
passcounters readercounters(int32_t gopsbefore) {
  passcounters pc;
  pc.gopcounter = gopsbefore;
  return pc;
}

gopread firstofjob(const readjob& j) { return {j.len1, j.bcount1, j.closed1 == 1, j.activity1}; }
gopread nextofjob(const readjob& j) { return {j.len2, j.bcount2, j.closed2 == 1, j.activity2}; }

// The source of a loop's GOPs: the frames in the input ring and the description of each GOP. The
// single-thread loops read each GOP's frames directly before it; the threaded loops read ahead, on
// a reader thread while the current GOP is coded (SMP decode on) or directly after each GOP.
class gopsource {
 public:
  gopsource(encrun& run, loopform form, passcounters& pc)
      : run_(run), form_(form), pc_(pc), ctx_(std::make_shared<readctx>(run)) {}
  virtual ~gopsource() = default;

  readctx& ctx() { return *ctx_; }

  // Before the first GOP.
  virtual void start() = 0;
  // The GOP to code next, whose first frame follows ring slot `ringbase`. The closed flag goes
  // into the GOP header values, the activity index into pc.gopactivity. After a fatal file error
  // what it returns is not used.
  virtual gopread take(int ringbase) = 0;
  // After a GOP, with frames left: reads ahead as the form says. `threads` starts the reader
  // thread; false when it cannot start.
  virtual bool ahead(const workpool::starter& threads, int prio) = 0;

  // The end of a GOP's picture phase: the reader's read has ended (or, on a quit, it had a second
  // to end). False when it is still running, or when the reader was asked to stop before it read
  // (the quit path): the ring then holds no new GOP.
  bool await(bool quit) {
    if (ticket_ == 0) return true;
    if (quit) {
      if (!reader_.waitfor(ticket_, readerwaitms)) return false;
    } else {
      reader_.wait(ticket_);
    }
    const bool read = !reader_.dropped(ticket_);
    ticket_ = 0;
    if (read) ended();
    return read;
  }

  // The end of the pass: the reader's worker ends (within a second on a quit; one that takes
  // longer ends by itself).
  void finish(bool quit) {
    reader_.finish(quit ? readerwaitms : -1);
    run_.workers.clearreader();
  }

  static constexpr int readerwaitms = 1000;

 protected:
  // SMP decode: the reader's worker reads ahead while the loop codes. With one processor (no
  // picture workers) the loop reads each GOP itself after the one before, as without SMP decode:
  // a reader beside it on the same processor would only take the cache from the coders.
  bool readahead() const { return readsahead(run_.params, run_.flags); }
  // Hands `body` to the reader's worker, started with the first read ahead. False when the
  // worker cannot start.
  bool startreader(const workpool::starter& threads, int prio, std::function<void()> body) {
    if (reader_.workers() == 0 &&
        !reader_.start(1, threads, prio, [this](int, workthread t) { run_.workers.setreader(std::move(t)); })) {
      run_.workers.clearreader();
      return false;
    }
    ticket_ = reader_.post([b = std::move(body)](int) { b(); });
    return true;
  }
  // The reader's read has ended.
  virtual void ended() {}

  encrun& run_;
  const loopform form_;
  passcounters& pc_;
  std::shared_ptr<readctx> ctx_;
  workpool reader_;  // one worker for the whole pass
  int ticket_ = 0;   // the read handed to it and not yet awaited
};

// The first pass and the one-pass modes: the pass-1 readers decide every GOP from the source
// frames (`readsrc1s` directly; `readsrc1` through the reader block, which the threaded loops use).
class pass1source final : public gopsource {
 public:
  using gopsource::gopsource;

  // The threaded loops read the first GOP (and with SMP decode the one after it) on the loop's
  // thread.
  void start() override {
    if (!form_.readjob) return;
    readjob& j = ctx_->job;
    j.stopslot = run_.mem.ring.gopbase;
    j.framesleft = pc_.framesleft;
    j.twodecide = readahead() ? 1 : 0;
    readsrc1(ctx_->env, readercounters(0), j);
    pending_ = readahead() ? firstofjob(j) : nextofjob(j);
  }

  gopread take(int) override {
    if (!form_.readjob) {
      gopread g;
      g.bcount = run_.params.bframes;
      readsrc1s(ctx_->env, pc_, run_.hdr, g.n, g.bcount);
      g.closed = run_.hdr.closed_gop == 1;
      g.activity = pc_.gopactivity;
      return g;
    }
    if (pending_.closed) run_.hdr.closed_gop = 1;
    pc_.gopactivity = pending_.activity;
    return pending_;
  }

  // With SMP decode, the next GOP's description comes from the reader awaited during this GOP (or
  // the first read), and the reader thread starts on the GOP after it; without, it is read now.
  bool ahead(const workpool::starter& threads, int prio) override {
    if (!form_.readjob) return true;
    readjob& j = ctx_->job;
    if (!readahead()) {
      j.stopslot = run_.mem.ring.gopbase;
      j.twodecide = 0;
      j.framesleft = pc_.framesleft;
      readsrc1(ctx_->env, readercounters(pc_.gopcounter), j);
      pending_ = nextofjob(j);
      return true;
    }
    pending_ = nextofjob(j);
    j.stopslot = run_.mem.ring.gopbase;
    j.twodecide = 0;
    j.framesleft = pc_.framesleft - pending_.n;
    if (j.framesleft <= 0) return true;  // the GOP after the next does not exist
    // This reader reads the GOP after the next: its number is the next GOP's + 1.
    const passcounters pc = readercounters(pc_.gopcounter + 1);
    return startreader(threads, prio, [c = ctx_, pc] { readsrc1(c->env, pc, c->job); });
  }

 private:
  gopread pending_;
};

// The second pass: every GOP as the first pass coded it, its header and its pictures' records read
// back from the database, the frames read again (`readsrc2`) from the frame server or the lossless
// file. The frames of the GOPs ahead are in the ring already: the reader only refills the slots of
// the GOPs that are done, so either form puts the same frames into the same slots.
//
// The database is outside input between the passes: beyond the reader's own checks, a GOP must be
// laid out exactly as the first pass lays a GOP of its count, B count and kind out, the first GOP
// must be closed (its B pictures would have no anchor before them) and no GOP may run past the
// range. Anything else is the fatal read error.
class pass2source final : public gopsource {
 public:
  pass2source(encrun& run, loopform form, passcounters& pc, dbsrecords& db, const dbslayout& lay,
              srccheck& out)
      : gopsource(run, form, pc), db_(db), lay_(lay), out_(out) {}

  // The threaded loops fill the ring once before the first GOP, on the loop's thread.
  void start() override {
    if (form_.readjob) read();
  }

  gopread take(int ringbase) override {
    if (!form_.readjob) read();
    gopread g;
    if (!readdbsgop(db_, lay_, hdr_)) return g;
    const int n = hdr_.npics;
    goplayout want;
    gopstruct(hdr_.bcount, n, hdr_.closedgop == 1, want);
    if (n > pc_.framesleft || (pc_.gopcounter == 0 && hdr_.closedgop != 1) ||
        !std::equal(want.list.begin(), want.list.begin() + n, hdr_.list.begin()) ||
        !std::equal(want.types.begin(), want.types.begin() + n, hdr_.types.begin()) ||
        !std::equal(want.trefs.begin(), want.trefs.begin() + n, hdr_.trefs.begin())) {
      dbsdamaged(db_);
      return g;
    }
    encmem& mem = run_.mem;
    restoredbsgop(hdr_, lay_, ringbase, mem.info, run_.hdr, run_.mats);
    // Every picture's decisions and vectors before any picture is coded.
    for (int i = 1; i <= n; ++i) {
      const int r = want.trefat(i);
      const int s = wrap(ringbase + r + 1, mem.ring.ringsize);
      if (!readdbspic(db_, lay_, want.typeat(i), mem.info[static_cast<std::size_t>(s)],
                      mem.ctx[static_cast<std::size_t>(r + 1)]))
        return g;
    }
    pc_.gopactivity = hdr_.actindex;
    g.n = n;
    g.bcount = hdr_.bcount;
    g.closed = hdr_.closedgop == 1;
    g.activity = hdr_.actindex;
    g.dbs = &hdr_;
    return g;
  }

  bool ahead(const workpool::starter& threads, int prio) override {
    if (!form_.readjob) return true;
    if (!readahead()) {
      read();
      return true;
    }
    ctx_->check.stopslot = run_.mem.ring.gopbase;
    return startreader(threads, prio, [c = ctx_] { readsrc2(c->env, c->check); });
  }

 private:
  // Refills the ring on this thread up to the stop slot.
  void read() {
    ctx_->check.stopslot = run_.mem.ring.gopbase;
    readsrc2(ctx_->env, ctx_->check);
    out_ = ctx_->check;
  }
  void ended() override { out_ = ctx_->check; }

  dbsrecords& db_;
  const dbslayout& lay_;
  srccheck& out_;
  dbsgophdr hdr_;
};

}  // namespace

passresult goploop(encrun& run, loopform form, const modehooks& mode, const loophooks& hooks) {
  encparams& ep = run.params;
  encflags& ef = run.flags;
  encmem& mem = run.mem;
  passcount& count = run.count;
  passresult res;

  count.reset();
  run.m2v.streambits = 0;
  initpass(run);
  passcounters pc;
  pc.framesleft = ep.lastframe - ep.firstframe + 1;
  const bool pass2 = mode.pass2 != nullptr;

  // The database: written by the first pass of two, read back GOP by GOP by the second.
  dbsrecords db(run);
  if (ef.writedbs) dbsstartwrite(db);
  const dbslayout dlay = dbslayoutfor(ep, ef);
  if (pass2) {
    *mode.pass2 = srccheck{};
    dbsprime(db);
  }

  std::unique_ptr<gopsource> source;
  if (pass2)
    source = std::make_unique<pass2source>(run, form, pc, db, dlay, *mode.pass2);
  else
    source = std::make_unique<pass1source>(run, form, pc);
  readctx& rc = source->ctx();

  // With the lossless option the first pass's reader appends every frame it reads to the lossless
  // file, and the second pass's reader decodes the frames from it in place of the frame server.
  if (ef.lossless) {
    rc.lls.emplace(run);
    llsstartpass(*rc.lls, mem.pic(mem.llsbitbuf));
    if (pass2) llsprime(*rc.lls);
    rc.env.lls = &*rc.lls;
  }

  const workpool::starter starter = hooks.startthread ? hooks.startthread : workpool::starter(startworker);
  const int prio = prio_normal;  // the stage thread's own priority: the workers follow it
  std::unique_ptr<picexec> exec =
      !form.threads ? singleexec() : threadexec(run.workers, prio, ep.worksets - 1, starter, hooks.picstart);

  int32_t vlcword = ep.intravlc == 1 ? 1 : 0;
  picenv penv(ep, ef, run.mats, run.hdr, mem, vlcword);
  if (ef.pulldown) penv.pdpattern = run.cadence.pattern.data();
  if (ef.panscan) penv.panscan = &run.settings.pstab;
  penv.internalerr = [&run](std::string_view text) { showerr(run.job, text); };
  penv.grow = hooks.grow;

  // The constant-quality type quantisers, unless the mode sets its own per attempt.
  const float q = ef.cqvalue;
  const std::array<float, 4> cqtype = {0.0f, clampq(q), clampq(q * ef.pfactor), clampq(q * ef.bfactor)};
  std::array<float, 4> qtype = cqtype;

  anchorsizes anchors;
  int anchor = 0, prevanchor = 0;
  int ringbase = 0;
  int cursor = ep.firstframe;  // source frame of the GOP's first frame
  const int ringsize = mem.ring.ringsize;
  goplayout lay;
  std::vector<picjob> jobs;

  // The display of a dialog run (nothing is written in a silent run).
  const passkind kind = mode.kind        ? *mode.kind
                        : pass2          ? passkind::pass2
                        : ef.writestream ? passkind::cq
                                         : passkind::pass1;
  const int nframes = pc.framesleft;
  const bool dialog = run.job.dialogrun;
  if (dialog) progressstart(run.job, kind, nframes, pass2 && !ef.novbv);
  passtimer timer;
  timer.start(run.clock);

  bool quit = false;  // the readers may still run: wait for them a bounded time only
  if (!ef.fatalio.load()) source->start();
  while (pc.framesleft > 0 && !ef.fatalio.load()) {
    // Between GOPs and between pictures the loop holds nothing half written: a pause waits here,
    // and a stop (the user quit) ends the pass at once, its GOP unwritten.
    if (!safepoint()) {
      res.stopped = quit = true;
      break;
    }
    const gopread src = source->take(ringbase);
    // The lossless or scene-change file could not be written, or the database or the lossless
    // file not read.
    if (ef.fatalio.load()) break;
    ++pc.gopcounter;
    count.gopbcount = 0;
    // The reader may decide a length beyond the frames left of the range: never code more. Its B
    // count is always 0..3, which every layout takes.
    const int32_t n = std::clamp<int32_t>(src.n, 1, std::min<int32_t>(pc.framesleft, maxgoppics));
    const int32_t bcount = std::clamp<int32_t>(src.bcount, 0, 3);

    // The second pass takes each GOP's matrices, layout and pulldown entries back from the
    // database, as the first pass made them.
    if (!src.dbs) gopmatrices(run, pc.gopactivity, cursor, n);
    cursor += n;

    timer.top(run.clock, run.job, n, nframes, count.framesdone, pc.framesleft);
    gopstruct(bcount, n, run.hdr.closed_gop == 1, lay);
    if (ef.pulldown) {
      if (src.dbs) {
        run.cadence.pattern.fill(0);
        std::copy_n(src.dbs->pattern.begin(), n, run.cadence.pattern.begin());
        run.cadence.fields = static_cast<uint32_t>(src.dbs->fieldcount);
      } else {
        setpulldown(run.cadence, n);
      }
    }

    if (ef.writedbs) putgopdbs(run, db.gophdr, db.gopbuf.data(), dlay, lay, bcount, pc.gopactivity, ringbase);

    hdrbuf hb;
    putseqhdr(run.hdr, run.mats.intra, run.mats.inter, count.framesdone, run.cadence.fields, hb.bp);
    run.m2v.streambits += 8 * int64_t{hb.bp.byte};

    // The B pictures ahead of an open GOP's I picture predict from the previous GOP's last anchor;
    // the GOP's own pictures may overwrite its context slot (and in the threaded loops may run
    // beside those B pictures), so they read it from the spare slot, which no picture is coded
    // into. A redo finds it there unchanged.
    if (keepsanchor(lay) && anchor > 0) {
      saverecon(ep, mem, anchors, anchor);
      anchor = spareslot(ep);
    }
    const int anchorstart = anchor, prevanchorstart = prevanchor;

    const int bound = mode.maxattempts ? std::max(mode.maxattempts(n), 1) : 4 * n + 1;
    gopattempt at;
    at.gop = pc.gopcounter;
    at.lay = &lay;
    at.headerbits = 8 * hb.bp.byte;
    at.gopbcount = bcount;
    at.activity = pc.gopactivity;
    at.ringbase = ringbase;
    at.framesdone = count.framesdone;
    execresult ran;
    std::vector<codedpic> lastcoded;
    for (int attempt = 1;; ++attempt) {
      at.attempt = attempt;
      at.jobs = {};
      qtype = cqtype;
      if (mode.quant) mode.quant(at, qtype);
      jobs.assign(static_cast<std::size_t>(n), picjob{});
      for (int i = 1; i <= n; ++i) {
        const int r = lay.trefat(i), type = lay.typeat(i), c = r + 1;
        picjob& job = jobs[static_cast<std::size_t>(i - 1)];
        job.ringslot = wrap(ringbase + r + 1, ringsize);
        job.ctxslot = c;
        job.tempref = r;
        job.pictype = type;
        job.codedframe = count.framesdone + i - 1;
        job.srcframe = ep.firstframe + count.framesdone + r;
        job.qx1000 = roundhalf(qtype[static_cast<std::size_t>(type)] * 1000.0f);
        if (type == typeb) {
          job.fwdslot = prevanchor;
          job.bwdslot = anchor;
        } else {
          prevanchor = anchor;
          anchor = c;
          job.fwdslot = prevanchor;
        }
        if (mode.picture) mode.picture(at, i, job);
      }
      ran = exec->code(penv, jobs, anchors, [&](picjob& job) {
        if (job.pictype != typeb)
          anchors.bytes[static_cast<std::size_t>(job.ctxslot)] = mem.ctx[static_cast<std::size_t>(job.ctxslot)].sizebytes;
        if (hooks.picdone) hooks.picdone(job);
      });
      at.intravlc = vlcword;
      if (ran.stopped) break;  // the reader gets its bounded wait at the end of the loop
      if (!source->await(false)) {  // the reader was asked to stop: the user quit
        ran.stopped = true;
        break;
      }
      if (ran.status != 0 || !mode.decide) break;
      at.jobs = jobs;
      const gopverdict v = mode.decide(at);
      if (!v.redo) break;
      // An attempt coded as the one before it (same quantisers, limits and sizes) shows that
      // the decisions can change nothing more: every further attempt would be the same.
      const bool same = attempt > 1 && sameattempt(mem, jobs, lastcoded);
      if (attempt >= bound || same) {  // the last attempt stays, and the log says so
        if (ef.haslog && !writelog(run, {same ? unchangedline(at.gop, attempt) : boundline(at.gop, attempt)}))
          fatalfileerror(run, " can't write to log file, aborting...");
        break;
      }
      keepattempt(mem, jobs, lastcoded);
      // Code the GOP again from the anchors it began with.
      anchor = anchorstart;
      prevanchor = prevanchorstart;
      penv.gopredo = v.gopredo;
      penv.windowredo = v.windowredo;
    }
    penv.gopredo = penv.windowredo = 0;
    if (ran.stopped) {
      res.stopped = quit = true;
      break;
    }
    if (ran.status != 0) {  // a picture that cannot be coded ends the pass: the GOP is not written
      res.status = ran.status;
      break;
    }
    if (ef.fatalio.load()) break;

    for (const picjob& job : jobs) {
      (job.pictype == typei ? count.icount : job.pictype == typep ? count.pcount : count.bcount) += 1;
      if (job.pictype == typeb) ++count.gopbcount;
    }
    showpreview(run, wrap(ringbase + 1, ringsize));  // the GOP's first frame, in a dialog run

    const gopsize size = accountgop(run, lay, ringbase, !pass2);
    run.m2v.streambits += size.bits;
    if (ef.writestream) count.gopbitrate = static_cast<int32_t>(double(size.bits) * ef.fps / n);

    pc.framesleft -= n;
    mem.ring.gopbase = wrap(mem.ring.gopbase + n, ringsize);
    ringbase = wrap(ringbase + n, ringsize);
    ++count.gops;
    if (!pass2) keepgopstats(run, count.gops, n, size);
    count.framesdone += n;

    if (ef.writestream) {
      m2vwrite(run, hb, lay.codinglist(), lay.treftable(), false);
      declaredgop(run, at.headerbits, jobs);
    }
    if (ef.fatalio.load()) break;
    if (ef.writedbs && !dbswrite(db, mem, n, lay.codinglist(), lay.treftable(), false)) break;
    if (ef.writestream) {
      count.minbitrate = std::min(count.minbitrate, count.gopbitrate);
      count.maxbitrate = std::max(count.maxbitrate, count.gopbitrate);
      count.sumbits += size.bits;
    }
    if (mode.accepted) {
      at.jobs = jobs;
      mode.accepted(at);
    }

    if (dialog && (timer.changed || pc.framesleft == 0)) {
      gopprogress shown = progressof(run, timer, nframes, n, bcount);
      shown.title = pass2 ? titlepct::secondhalf : ef.writestream ? titlepct::whole : titlepct::half;
      const std::array<float, 4> q = mode.shownq ? mode.shownq() : qtype;
      shown.qi = q[typei], shown.qp = q[typep], shown.qb = q[typeb];
      if (rc.lls) shown.llsnextrec = rc.lls->out.next();
      progressgop(run.job, shown);
    }

    for (const picjob& job : jobs)
      count.qsum += mode.quantused ? mode.quantused(job) : qtype[static_cast<std::size_t>(job.pictype)];
    run.hdr.closed_gop = ef.closedgops ? 1 : 0;

    if (pc.framesleft > 0 && !source->ahead(starter, prio)) {
      res.status = err_threadstart;
      break;
    }
  }
  // Every thread of the loop has ended (a reader within its bounded wait on a quit).
  if (!source->await(quit)) res.stopped = true;
  source->finish(quit);
  res.framesdone = count.framesdone;
  res.gops = count.gops;
  if (ef.fatalio.load() || res.stopped || res.status != 0) return res;
  if (dialog) progressend(run.job, kind, timer.t);

  if (ef.writestream) {
    hdrbuf none;
    m2vwrite(run, none, {}, {}, true);
    if (!ef.fatalio.load()) streamnotes(run);
  }
  if (ef.writedbs && !ef.fatalio.load()) dbswrite(db, mem, 0, {}, {}, true);
  if (rc.lls && !pass2 && !ef.fatalio.load()) llswrite(*rc.lls, true);
  return res;
}

passresult pass1loop(encrun& run, const loophooks& hooks) { return goploop(run, singleform, {}, hooks); }

passresult pass1smp(encrun& run, const loophooks& hooks) { return goploop(run, threadedform, {}, hooks); }

}  // namespace ostrel
