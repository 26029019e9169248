/*
 * Estimates motion for a B picture in two stages over its macroblocks in raster order. In pass 1,
 * bmotion copies out each source macroblock, builds candidate lists with mvcandb from neighbours
 * already searched in this same loop, and searches both anchors; the clamped full-pel vectors go
 * into the context slot's records, where later macroblocks read them as candidates. In every pass
 * it then refines each record through bmbrefine, copies the direction flags to their saved copies,
 * and derives the stream and saved f_codes from the largest vector components.
 */
#include "encoder/bcoding/bmotion.h"

#include <algorithm>
#include <cstdlib>

#include "common/mpegcodes.h"
#include "encoder/bcoding/bmbrefine.h"
#include "kernels/mc.h"
#include "kernels/simdcfg.h"

namespace ostrel {

void mvcandb(const encparams& ep, const encmem& mem, int slot, int n, int x, int y, mvcands& fwd,
             mvcands& bwd) {
  const std::vector<mbinfo>& mbs = mem.ctx[static_cast<std::size_t>(slot)].mb;
  const int cols = ep.mbcols;
  const auto put = [&](int k, int idx) {
    const mbinfo& r = mbs[static_cast<std::size_t>(idx)];
    fwd.x[k] = x + r.fullfwd[0], fwd.y[k] = y + r.fullfwd[1], fwd.valid[k] = 1;
    bwd.x[k] = x + r.fullbwd[0], bwd.y[k] = y + r.fullbwd[1], bwd.valid[k] = 1;
  };
  // Both lists start with only the macroblock's own position valid; every other slot stays invalid
  // unless a neighbour below fills it.
  for (mvcands* c : {&fwd, &bwd}) {
    c->valid.fill(0);
    c->x[0] = x, c->y[0] = y, c->valid[0] = 1;
  }
  // x and y are pixel positions, so x >= 1 means not the leftmost column and y >= 1 means not the
  // top row; put adds each neighbour's relative vector to this position, e.g. a left vector (-3,
  // 2) at (32, 16) gives candidate (29, 18).
  if (x >= 1) {
    put(1, n - 1);
    if (y >= 1) {
      put(2, n - cols - 1);
      put(3, n - cols);
    }
  } else if (y >= 1) {
    put(3, n - cols);
  }
  // Above-right is used only below the top row and while x is below ep.maxblockx.
  if (x < ep.maxblockx && y > 0) put(4, n - cols + 1);
  const mvref area{nullptr, ep.maxblockx, ep.maxblocky};
  // Candidates are checked against the search area before the means are formed.
  mvrangecheck(fwd, area);
  mvrangecheck(bwd, area);
  mvmean(fwd);
  mvmean(bwd);
}

void bmotion(const picenv& env, const picjob& job) {
  const encparams& ep = env.ep;
  encmem& mem = env.mem;
  picctx& ctx = mem.ctx[static_cast<std::size_t>(job.ctxslot)];

  if (ep.passno == 1) {
    const mvref fref{mem.pic(mem.refpics.yoff[static_cast<std::size_t>(job.fwdslot)]), ep.maxblockx,
                     ep.maxblocky};
    const mvref bref{mem.pic(mem.refpics.yoff[static_cast<std::size_t>(job.bwdslot)]), ep.maxblockx,
                     ep.maxblocky};
    const uint8_t* src = mem.pic(static_cast<std::size_t>(mem.ring.yoff[job.ringslot]));
    const mcblk16fn fetch = mc_table(simdconf().level).blk16[mc_copy];
    const auto search = ep.profile == 1 ? mvtestfast : mvtest;
    cblk16 cur;
    mvcands cf, cb;
    int x = 0, y = 0;
    // Records are filled in raster order, so the left, above-left, above and above-right records
    // that mvcandb reads were written earlier in this loop.
    for (int n = 1; n <= ep.mbcount; ++n) {
      fetch(src, x, y, &cur);
      mvcandb(ep, mem, job.ctxslot, n, x, y, cf, cb);
      mbinfo& m = ctx.mb[static_cast<std::size_t>(n)];
      int32_t px = 0, py = 0;
      search(fref, job.pictype, cur, cf, px, py, mvthreshb);
      // The search returns an absolute position; the vector is its offset from the macroblock,
      // clamped per component, e.g. a horizontal offset of 300 becomes 252 and a vertical -70
      // becomes -62.
      m.fullfwd = {static_cast<int16_t>(std::clamp(px - x, -mvlimitx, mvlimitx)),
                   static_cast<int16_t>(std::clamp(py - y, -mvlimity, mvlimity))};
      search(bref, job.pictype, cur, cb, px, py, mvthreshb);
      m.fullbwd = {static_cast<int16_t>(std::clamp(px - x, -mvlimitx, mvlimitx)),
                   static_cast<int16_t>(std::clamp(py - y, -mvlimity, mvlimity))};
      x += 16;
      // x wraps to 0 and y moves down one row when x reaches the width, keeping (x, y) in step
      // with n.
      if (x >= ep.width) x = 0, y += 16;
    }
  }

  // Refinement, the kept direction flags and the largest vector components. Every macroblock
  // counts, whatever its direction or later intra decision.
  std::array<int32_t, 8> most{};
  int x = 0, y = 0;
  for (int n = 1; n <= ep.mbcount; ++n) {
    bmbrefine(env, job, x, y, n);
    mbinfo& m = ctx.mb[static_cast<std::size_t>(n)];
    // These saved flags are what every later coding of the picture restores before it starts.
    m.savedfwd = m.fwd, m.savedbwd = m.bwd, m.savedbidir = m.bidir;
    for (int k = 0; k < 4; ++k) {
      // most[0..3] track the largest magnitude of each refined component, most[4..7] those of the
      // saved vectors; starting from zero, a picture of zero vectors gets the f_code of 0.
      most[k] = std::max(most[k], std::abs(static_cast<int32_t>(m.mv[k])));
      most[4 + k] = std::max(most[4 + k], std::abs(static_cast<int32_t>(m.savedmv[k])));
    }
    x += 16;
    if (x >= ep.width) x = 0, y += 16;
  }
  for (int k = 0; k < 4; ++k) {
    ctx.fcode[k] = fcode(most[k]);
    ctx.savedfcode[k] = fcode(most[4 + k]);
  }
}

}  // namespace ostrel
