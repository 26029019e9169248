#include "encoder/app/encalloc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/process.h"

namespace ostrel {

namespace {

constexpr int memerror = 269;  // "can't allocate memory"

// Every plane is a whole number of 16-byte units (the width is a multiple of 16; for the heights
// the set-up accepts this changes nothing), so each starts on a 16-byte boundary.
constexpr std::size_t align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Elements of the per-run arrays as the memory figure counts them.
constexpr std::size_t perframebytes = 4 + 10 + 12;  // srcsums; arrays 6 to 9; arrays 22 to 26
constexpr std::size_t pergopbytes = 46;             // arrays 10 to 21
constexpr std::size_t perpicbytes = 8 + 8;          // piclist and piccap; lumaerr
constexpr std::size_t mbentrybytes = 13;            // one macroblock entry of a frameinfo record

// One allocation at a time: the hook may refuse it, and a shortage of memory fails it.
class taker {
 public:
  explicit taker(const memhook& hook) : hook_(hook) {}

  template <class Fn>
  bool operator()(std::size_t bytes, Fn&& fn) const {
    if (hook_ && !hook_(bytes)) return false;
    try {
      return fn();
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }

 private:
  const memhook& hook_;
};

template <class T>
bool sized(std::vector<T>& v, std::size_t n) {
  v.assign(n, T{});
  return true;
}

// A fresh zeroed block whose pages are touched only when the encoder uses them.
template <class T>
bool sized(zvector<T>& v, std::size_t n) {
  zvector<T>(n).swap(v);
  return true;
}

template <class T>
bool sized(framearray<T>& a, int first, int last) {
  a.alloc(first, last);
  return true;
}

// The allocations in their order; false at the first that fails.
bool takeall(encmem& m, const memsizes& z, const encparams& p, const memhook& hook) {
  const taker take(hook);
  const int first = p.firstframe, last = p.lastframe;
  const std::size_t frames = static_cast<std::size_t>(std::max(p.nframes, 0));
  const std::size_t fr = static_cast<std::size_t>(std::max(last - first + 1, 0));
  const std::size_t gops = frames + 4;  // GOPs 1..frames + 3
  const std::size_t pics = frames + 1;  // pictures 0..frames
  const std::size_t n = static_cast<std::size_t>(p.ctxslots);
  const std::size_t mbs = static_cast<std::size_t>(p.mbcount) + 1;  // records 1..mbcount

  // Planes, stream buffer, preview image.
  if (!take(z.picmem, [&] { return m.picmem.alloc(z.picmem); }) ||
      !take(2 * z.pic16, [&] { return m.pic16.alloc(z.pic16); }) ||
      !take(streambufbytes, [&] { return sized(m.streambuf, streambufbytes); }) ||
      !take(z.preview, [&] { return sized(m.previewbmp, z.preview); }))
    return false;

  // Per-frame, per-GOP and per-picture arrays.
  gopstats& gs = m.gopstats;
  gopplan& gp = m.gopplan;
  if (!take(8 * fr + 4 * gops, [&] { m.src.alloc(first, last); return true; }) ||
      !take(fr, [&] { return sized(m.trendmarks, first, last); }) ||
      !take(4 * fr, [&] { return sized(m.zonefactor, first, last); }) ||
      !take(4 * gops, [&] { return sized(gs.zonemean, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.qplan, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.qmax, gops); }) ||
      !take(4 * gops, [&] { return sized(gs.bits, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.target, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.p1rate, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.trate, gops); }) ||
      !take(4 * gops, [&] { return sized(gp.gopluma, gops); }) ||
      !take(8 * gops, [&] { return sized(gp.cum, gops); }) ||
      !take(gops, [&] { return sized(gs.pictures, gops); }) ||
      !take(gops, [&] { return sized(gp.fixed, gops); }) ||
      !take(fr, [&] { return sized(m.vbrplan.sampled, first, last); }) ||
      !take(8 * fr, [&] { return sized(m.vbrplan.plansize, first, last); }) ||
      !take(fr, [&] { return sized(m.forcedqi, first, last); }) ||
      !take(fr, [&] { return sized(m.forcedqp, first, last); }) ||
      !take(fr, [&] { return sized(m.forcedqb, first, last); }) ||
      !take(4 * pics, [&] { return sized(gs.piclist, pics); }) ||
      !take(4 * pics, [&] { return sized(m.piccap, pics); }) ||
      !take(8 * pics, [&] { return sized(m.lumaerr, pics); }))
    return false;

  // Coding contexts: every field zero, then each one's macroblock records and buffers.
  if (!take(sizeof(picctx) * (n + 1), [&] { return sized(m.ctx, n + 1); })) return false;
  for (std::size_t k = 1; k <= n; ++k) {
    picctx& c = m.ctx[k];
    const auto cap = static_cast<std::size_t>(z.ctxbuf.capacity);
    c.growstep = z.ctxbuf.growstep;
    if (!take(sizeof(mbinfo) * mbs, [&] { return sized(c.mb, mbs); }) ||
        !take(cap, [&] { return sized(c.stream, cap); }) ||
        !take(cap, [&] { return sized(c.trial, cap); }) ||
        !take(dbsbufbytes, [&] { return sized(c.dbsbuf, dbsbufbytes); }))
      return false;
  }

  // Source-analysis records of the ring slots, each with its macroblock entries.
  const std::size_t r = static_cast<std::size_t>(p.ringslots);
  return take((r + 1) * (sizeof(frameinfo) + sizeof(mbentry) * mbs), [&] {
    m.info = makeframeinfo(p.ringslots, p.mbcount);
    return true;
  });
}

// Lays out the planes, each directly after the previous one from the aligned base.
class layout {
 public:
  std::size_t operator()(std::size_t n) {
    const std::size_t at = at_;
    at_ += n;
    return at;
  }
  std::size_t end() const { return at_; }

 private:
  std::size_t at_ = 0;
};

template <class Tab>
void placeslots(Tab& tab, int slots, std::size_t y, std::size_t c, layout& next) {
  using off = typename decltype(tab.yoff)::value_type;  // the ring's tables hold int64_t
  for (int k = 1; k <= slots; ++k) {
    tab.yoff[k] = static_cast<off>(next(y));
    tab.uoff[k] = static_cast<off>(next(c));
    tab.voff[k] = static_cast<off>(next(c));
  }
}

// The prediction and residual planes of a picture are rewritten whole before the picture is coded
// (every macroblock the coder reads has a prediction: each P macroblock, each B macroblock with a
// direction, and a B macroblock without one is coded intra from the source) and are read only
// while it is coded. So the pictures need a set each only while they are coded at the same time:
// one set without picture threads; with them one for the loop's thread and one per picture worker
// (`worksets`), which the coders choose through the picture's `workset` (picjob.h). The slots beyond the sets share them
// in turn (slot k uses set (k - 1) mod sets + 1), so that a slot number always names planes. A
// run touches only these sets (no fresh pages to fault in and clear), and the sets in use stay in
// the cache. The plan keeps the room of every slot; the rest of it is never touched.
void placeworkslots(planetab& tab, int slots, int sets, std::size_t y, std::size_t c, layout& next) {
  sets = std::clamp(sets, 1, slots);
  placeslots(tab, sets, y, c, next);
  for (int k = sets + 1; k <= slots; ++k) {
    const int s = (k - 1) % sets + 1;
    tab.yoff[k] = tab.yoff[s];
    tab.uoff[k] = tab.uoff[s];
    tab.voff[k] = tab.voff[s];
  }
}

void layoutplanes(encmem& m, const memsizes& z, const encparams& p, const encflags& f,
                  const maskcfg& mask) {
  const std::size_t y = align16(z.y), c = align16(z.c);

  layout bytes;
  placeslots(m.refpics, p.ctxslots, y, c, bytes);
  placeworkslots(m.predplanes, p.ctxslots, f.smp ? p.worksets : 1, y, c, bytes);
  placeslots(m.ring, p.ringslots, y, c, bytes);
  m.ring.ringsize = p.ringslots;
  // The coded lines below a picture whose coded height exceeds the source's (1080 lines coded as
  // 1088; an odd number of macroblock rows in an interlaced sequence) are never written by the
  // source: they keep the mask colour.
  if (p.dispheight != p.height) {
    for (int j = 1; j <= p.ringslots; ++j) {
      std::memset(m.pic(m.ring.yoff[j]), mask.fill[0], z.y);
      std::memset(m.pic(m.ring.uoff[j]), mask.fill[1], z.c);
      std::memset(m.pic(m.ring.voff[j]), mask.fill[2], z.c);
    }
  }
  if (f.lossless) m.llsbitbuf = bytes(llsbitbytes);
  if (f.srcformat == 2) m.packedin = bytes(2 * y);

  layout words;
  placeworkslots(m.resplanes, p.ctxslots, f.smp ? p.worksets : 1, y, c, words);
  if (f.lossless) {
    for (auto& pic : m.llswork16) {
      pic[0] = words(y);
      pic[1] = words(c);
      pic[2] = words(c);
    }
  }
}

}  // namespace

memsizes memplan(const encparams& p, const encflags& f) {
  memsizes z;
  z.y = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  z.c = f.chroma444 ? z.y : f.chroma422 ? z.y / 2 : z.y / 4;
  z.p = z.y + 2 * z.c;
  const std::size_t ya = align16(z.y), pa = ya + 2 * align16(z.c);
  const std::size_t n = static_cast<std::size_t>(p.ctxslots);
  const std::size_t r = static_cast<std::size_t>(p.ringslots);
  const std::size_t frames = static_cast<std::size_t>(std::max(p.nframes, 0));
  const std::size_t m = static_cast<std::size_t>(p.mbcount);

  z.picmem = pa * r + 2 * pa * n + (f.srcformat == 2 ? 2 * ya : 0) +
             (f.lossless ? llsbitbytes : 0) + 16;
  z.pic16 = pa * n + (f.lossless ? 2 * pa : 0) + 16;
  z.preview = 3 * z.y + 64;
  z.ctxbuf = ctxbufsizes(p.mpeglevel);

  const auto cap = static_cast<std::uint64_t>(z.ctxbuf.capacity);
  z.figure = std::uint64_t{z.picmem} + streambufbytes + 2 * std::uint64_t{z.pic16} + z.preview +
             perframebytes * frames + pergopbytes * (frames + 3) + perpicbytes * (frames + 1) +
             n * (2 * cap + mbinfobytes * m) + r * mbentrybytes * m;
  return z;
}

void encalloc(stagerec& rec, encmem& mem, encparams& p, const encflags& f, const maskcfg& mask,
              const memhook& hook) {
  rec.result = 0;
  p.memmb = 0;
  mem = encmem{};
  // The offset tables hold 40 context slots and 112 ring slots; the set-up never asks for more.
  if (p.ctxslots < 1 || p.ctxslots > maxctxslots || p.ringslots < 1 ||
      p.ringslots > maxringslots) {
    rec.result = memerror;
    return;
  }
  const memsizes z = memplan(p, f);
  // A plan beyond the machine's memory is refused at once: its tables would be filled page by
  // page until the system ends the process, rather than fail as one allocation.
  if (z.figure > physicalmemory() || !takeall(mem, z, p, hook)) {
    mem = encmem{};  // frees everything taken so far
    rec.result = memerror;
    return;
  }
  mem.allocated = true;
  p.memmb = static_cast<int>(z.figure / 1000000);
  layoutplanes(mem, z, p, f, mask);
}

}  // namespace ostrel
