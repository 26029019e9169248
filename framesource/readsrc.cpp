#include "framesource/readsrc.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoder/core/fatalio.h"
#include "framesource/fieldstat.h"
#include "framesource/framesrc.h"
#include "framesource/llscode.h"
#include "framesource/maskshift.h"
#include "kernels/frameops.h"

namespace ostrel {

// ---------------------------------------------------------------------------- frame server

serverfetch::serverfetch(const encparams& ep, const encflags& ef, const encmem& mem)
    : ep_(ep), ef_(ef), mem_(mem) {}

int serverfetch::fetch(int frame, uint8_t* y, uint8_t* u, uint8_t* v) {
  if (ef_.d2vinput) {
    // A 4:2:2 project feeds 4:2:0 output through the decoder's own chroma conversion.
    const mpgout out = ef_.chroma422 ? mpgout422 : ef_.chromadown == 1 ? mpgout420i : mpgout420;
    return mpggetframe(frame, y, u, v, out);
  }
  if (ef_.srcformat == 2) {
    uint8_t* packed = mem_.pic(mem_.packedin);
    const int st = avsgetpacked(frame, ep_.width * ep_.height * 2, packed);
    if (ef_.chroma422)
      yuy2to422(packed, y, u, v, ep_.width * ep_.height);
    else if (ef_.chromadown == 1)
      yuy2to420i(packed, y, u, v);
    else
      yuy2to420(packed, y, u, v);
    return st;
  }
  return avsgetframe(frame, ep_.width, ep_.width / 2, y, u, v, ep_.height);
}

// ---------------------------------------------------------------------------- common steps

namespace {

struct slotplanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

slotplanes slotof(const encmem& m, int slot) {
  return {m.pic(static_cast<std::size_t>(m.ring.yoff[slot])),
          m.pic(static_cast<std::size_t>(m.ring.uoff[slot])),
          m.pic(static_cast<std::size_t>(m.ring.voff[slot]))};
}

int nextslot(int slot, int ringsize) { return slot >= ringsize ? 1 : slot + 1; }

// Fetches one frame, reporting a failure on the info line and in the log; reading goes on.
void fetchframe(readenv& env, int pass, int frame, const slotplanes& p) {
  const int st = env.src.fetch(frame, p.y, p.u, p.v);
  if (st == 0) return;
  // The end of the run reports the failures of the passes that code the stream or the database;
  // the one-pass analysis's samples are read again by its final encode.
  encflags& ef = env.run.flags;
  ef.fetchfails[ef.vbrsampling.load() ? 0 : static_cast<std::size_t>(pass == 2 ? 2 : 1)].fetch_add(1);
  env.run.job.showinfo(fetcherrinfo(pass, frame));
  file& log = env.run.files[encunit::log];
  // The source says why: the project decoder (the stream and the byte), also through a script's
  // project source, or the script server for a frame it could not make (a file cut short since
  // the opening); the log keeps it under the frame.
  const std::string why = ef.d2vinput ? mpgerror() : avserror();
  if (log.isopen() && (!log.writeline(fetcherrlog(pass, frame)) || (!why.empty() && !log.writeline("   " + why))))
    fatalfileerror(env.run, " can't write to log file, aborting...");
}

int32_t fingerprint(const encparams& ep, const uint8_t* y) {
  const blockpos at = fingerprintpos(ep.width, ep.height);
  return mbsum(y, at.x, at.y);
}

// The luma sum of every macroblock of a frame into its analysis record, as the pass-1 analysis
// leaves it: the picture coders' brightness weighting reads them in every pass.
void mblumasums(const readenv& env, frameinfo& fi, const uint8_t* y) {
  const int cols = env.ep.width / 16, rows = env.ep.height / 16;
  int mb = 1;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col, ++mb) fi.mb[static_cast<std::size_t>(mb)].lumasum = mbsum(y, col * 16, row * 16);
}

void masked(const readenv& env, const slotplanes& p) {
  if (env.ef.maskon) maskshift(p.y, p.u, p.v, env.ep.width, env.ep.height, env.ef.chroma422, env.mask);
}

int chromalines(const readenv& env) { return env.ef.chroma422 ? env.ep.height : env.ep.height / 2; }

// The lossless copy of one frame: widened, predicted in two dimensions, coded into the frame bit
// buffer and appended to the lossless file.
void llsputframe(readenv& env, const slotplanes& p) {
  const encmem& m = env.mem;
  const int w = env.ep.width, h = env.ep.height, cw = w / 2, ch = chromalines(env);
  const int n[3] = {env.ep.lumasize, env.ep.chromasize, env.ep.chromasize};
  const uint8_t* in[3] = {p.y, p.u, p.v};
  llsrecords& lls = *env.lls;
  llsnewframe(lls);
  int64_t bits = 0;
  for (int c = 0; c < 3; ++c) {
    int16_t* wide = m.p16(m.llswork16[0][static_cast<std::size_t>(c)]);
    int16_t* res = m.p16(m.llswork16[1][static_cast<std::size_t>(c)]);
    widen8to16(in[c], wide, n[c]);
    dpcmplane(wide, res, c == 0 ? w : cw, c == 0 ? h : ch);
    llsencode(res, n[c], lls.cur, bits);
  }
  alignbits(lls.cur);
  llswrite(lls, false);
}

// The lossless file read back as the residual decoder's bit source.
struct llsfilebits {
  llsrecords& lls;
  uint32_t peekbits(int n) const { return llspeekbits(lls, n); }
  uint32_t getbits(int n) { return llsgetbits(lls, n); }
  void skipbits(int n) { llsskip(lls, n); }
};

void llsgetframe(readenv& env, const slotplanes& p) {
  const encmem& m = env.mem;
  const int w = env.ep.width, h = env.ep.height, cw = w / 2, ch = chromalines(env);
  const int n[3] = {env.ep.lumasize, env.ep.chromasize, env.ep.chromasize};
  uint8_t* out[3] = {p.y, p.u, p.v};
  llsfilebits src{*env.lls};
  for (int c = 0; c < 3; ++c) {
    int16_t* wide = m.p16(m.llswork16[0][static_cast<std::size_t>(c)]);
    int16_t* res = m.p16(m.llswork16[1][static_cast<std::size_t>(c)]);
    llsdecode(res, n[c], src);
    undpcmplane(res, wide, c == 0 ? w : cw, c == 0 ? h : ch);
    narrow16to8(wide, out[c], n[c]);
  }
  llsalign(*env.lls);
}

std::string padto(std::string s, std::size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

// The pass-1 reading loop of both forms: frames from the next source frame into the ring until
// the stop slot or the end of the range. `first` is the form's first-frame flag.
void readframes(readenv& env, int32_t stopslot, bool& first, int32_t wrap) {
  srcring& ring = env.mem.ring;
  if (ring.nextframe > ring.lastframe || ring.fillslot == stopslot) return;

  fieldcfg fc;
  fc.width = env.ep.width;
  fc.height = env.ep.height;
  fc.chromasamples = env.ep.chromasize;
  fc.interlaced = env.ef.interlaced;
  fc.dvsource = env.ef.dvsource;
  fc.progressive = env.ef.progressive;
  fc.pulldown = env.ef.pulldown;

  scorecfg sc;
  sc.lumasamples = env.ep.lumasize;
  sc.chromasamples = env.ep.chromasize;
  sc.wrap = wrap;
  sc.noscd = env.ef.noscd;
  sc.chapters = env.chapters;

  do {
    const int c = ring.fillslot;
    const int frame = ring.nextframe;
    const slotplanes cur = slotof(env.mem, c);
    if (env.run.job.keepgoing.load()) fetchframe(env, 1, frame, cur);
    env.mem.src.srcsums[frame] = fingerprint(env.ep, cur.y);
    if (env.ef.lossless && env.lls) llsputframe(env, cur);
    masked(env, cur);

    const int p = first ? c : c == 1 ? ring.ringsize : c - 1;
    first = false;
    const slotplanes prev = slotof(env.mem, p);
    frameinfo& fi = env.mem.info[static_cast<std::size_t>(c)];
    ring.acttotal[static_cast<std::size_t>(c)] =
        fieldanalysis(fi, frame, {cur.y, cur.u, cur.v}, {prev.y, prev.u, prev.v}, fc);
    env.mem.src.lumasums[frame] = fi.framesum;

    ++ring.readahead;
    ++ring.nextframe;
    if (ring.readahead >= 2) {
      const int32_t scored = ring.scoredframe;
      scoreprev(ring, env.st.rings, env.st.scd, env.mem.src, env.mem.info, p, c, sc);
      const auto& cuts = env.mem.src.cutflags;
      if (env.ef.scdfile && scored >= cuts.first() &&
          static_cast<std::size_t>(scored - cuts.first()) < cuts.size() && cuts[scored] != 0) {
        char line[16];
        std::snprintf(line, sizeof line, "%8d", scored);
        file& list = env.run.files[encunit::scdlist];
        if (list.isopen() && !list.writeline(line))
          fatalfileerror(env.run, " can't write to scd file, aborting...");
      }
    }
    ring.fillslot = nextslot(c, ring.ringsize);
  } while (ring.nextframe <= ring.lastframe && ring.fillslot != stopslot);
}

}  // namespace

std::string fetcherrinfo(int pass, int frame) {
  char num[16];
  std::snprintf(num, sizeof num, "%8d", frame);
  std::string s = padto(" pass " + std::to_string(pass) + ", Avisynth error in frame", 34);
  s += num;
  return s;
}

std::string fetcherrlog(int pass, int frame) {
  // A list-directed record: a leading blank, the text, the integer in a field of 12.
  char num[16];
  std::snprintf(num, sizeof num, "%12d", frame);
  return " pass " + std::to_string(pass) + ", Avisynth error in frame" + num;
}

// ---------------------------------------------------------------------------- pass 1

void readsrc1(readenv& env, const passcounters& pc, readjob& job) {
  const gopcfg cfg = gopcfgof(env.ep, env.ef);
  int window = gopwindow(job.framesleft, cfg);
  const int counter = pc.gopcounter;
  readframes(env, job.stopslot, env.st.firstthread, scoreslots);

  srcring& ring = env.mem.ring;
  if (job.twodecide == 1) {
    const gopdecision d = gopdecide(ring, env.st.rings, env.mem.src, cfg, window, counter, false,
                                    scoreslots);
    job.len1 = d.length;
    job.bcount1 = d.bcount;
    job.closed1 = d.closed ? 1 : 0;
    job.activity1 = d.activity;
    // The second GOP's window starts after the first: the frames left less the first GOP's.
    window = gopwindow(job.framesleft - d.length, cfg);
  }
  const gopdecision d = gopdecide(ring, env.st.rings, env.mem.src, cfg, window, counter,
                                  job.twodecide == 1, scoreslots);
  job.len2 = d.length;
  job.bcount2 = d.bcount;
  job.closed2 = d.closed ? 1 : 0;
  job.activity2 = d.activity;
}

void readsrc1s(readenv& env, passcounters& pc, hdrvals& hv, int32_t& n, int32_t& bcount) {
  const gopcfg cfg = gopcfgof(env.ep, env.ef);
  if (!cfg.autogop) {
    n = cfg.goplen;
    bcount = cfg.bframes;
  }
  srcring& ring = env.mem.ring;
  const int window = gopwindow(pc.framesleft, cfg);
  readframes(env, ring.gopbase, env.st.firstdirect, ring.ringsize);
  const gopdecision d = gopdecide(ring, env.st.rings, env.mem.src, cfg, window, pc.gopcounter,
                                  false, ring.ringsize);
  n = d.length;
  bcount = d.bcount;
  if (d.closed) hv.closed_gop = 1;
  pc.gopactivity = d.activity;
}

// ---------------------------------------------------------------------------- pass 2

void srcmismatch(readstate& st, srccheck& chk, int frame, int32_t now, int32_t before) {
  if (now == before) return;
  bool large = true;
  int32_t pct = 100;
  if (now != 0) {
    const float diff = static_cast<float>(std::abs(int64_t{now} - before));
    pct = roundhalf(100.0f * diff / static_cast<float>(now));
    large = pct > 5;
  }
  chk.mismatchpct = pct;
  if (large) {
    if (!st.largeseen) {
      chk.firstlarge = frame;
      st.largeseen = true;
    }
    ++chk.largecount;
  } else {
    ++chk.smallcount;
  }
  chk.mismatchsum = now;
}

void readsrc2(readenv& env, srccheck& chk) {
  chk.mismatchsum = -1;
  srcring& ring = env.mem.ring;
  if (ring.nextframe > ring.lastframe || ring.fillslot == chk.stopslot) return;
  const bool fromlls = env.ef.avsinput && env.ef.lossless && env.lls != nullptr;
  do {
    const int c = ring.fillslot;
    const int frame = ring.nextframe;
    const slotplanes cur = slotof(env.mem, c);
    if (env.run.job.keepgoing.load()) {
      if (fromlls) {
        llsgetframe(env, cur);
      } else {
        fetchframe(env, 2, frame, cur);
        if (!env.ef.d2vinput)
          srcmismatch(env.st, chk, frame, fingerprint(env.ep, cur.y), env.mem.src.srcsums[frame]);
      }
    }
    masked(env, cur);
    mblumasums(env, env.mem.info[static_cast<std::size_t>(c)], cur.y);
    ++ring.nextframe;
    ring.fillslot = nextslot(c, ring.ringsize);
  } while (ring.nextframe <= ring.lastframe && ring.fillslot != chk.stopslot);
}

void vbrfetch(readenv& env, int frame, int slot) {
  if (!env.run.job.keepgoing.load()) return;
  const slotplanes p = slotof(env.mem, slot);
  fetchframe(env, 1, frame, p);
  masked(env, p);
}

}  // namespace ostrel
