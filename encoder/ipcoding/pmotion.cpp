/*
 * Finds each P macroblock's forward vector. In pass 1, a candidate-driven full-pel search is
 * clamped and stored. Every pass then refines or restores the half-pel vector through pmbrefine.
 * Finally the f_codes are derived from the largest stream and saved components.
 */
#include "encoder/ipcoding/pmotion.h"

#include <algorithm>
#include <cstdlib>

#include "common/mpegcodes.h"
#include "encoder/ipcoding/mvsearch.h"
#include "kernels/hpring.h"
#include "kernels/mc.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

constexpr int maxfullx = 252, maxfully = 62;

const uint8_t* srcluma(const picenv& env, const picjob& job) {
  return env.mem.pic(static_cast<std::size_t>(env.mem.ring.yoff[job.ringslot]));
}

}  // namespace

const int hpringdx[9] = {-1, 0, 1, -1, 1, -1, 0, 1, 0};
const int hpringdy[9] = {-1, -1, -1, 0, 0, 1, 1, 1, 0};

int hpwinner(const uint8_t* ref, int stride, int width, int height, int px, int py,
             const cblk16& cur) {
  int32_t out[9];
  hpwork work;
  hpring_table(simdconf().level)
      .ring[hpedgeclass(px, py, width, height)](ref, px - 1, py - 1, stride, &cur, out, &work);
  // Entry 8 starts as the winner and only a strictly smaller SAD replaces it. Ties therefore keep
  // the full-pel centre, and among half-pel entries the lower index wins.
  int win = 8;
  for (int k = 0; k < 8; ++k)
    if (out[k] < out[win]) win = k;
  return win;
}

void pmbrefine(const picenv& env, const picjob& job, int x, int y, int mb) {
  const encparams& ep = env.ep;
  encmem& m = env.mem;
  mbinfo& mi = m.ctx[job.ctxslot].mb[mb];
  const bool best = ep.profile == 4;
  int vx = 0, vy = 0;
  if (ep.passno == 1) {
    vx = mi.fullfwd[0];
    vy = mi.fullfwd[1];
    // The full-pel result, doubled into half-pel units, becomes both the stream and the saved
    // vector before refinement.
    mi.mv[0] = mi.savedmv[0] = static_cast<int16_t>(2 * vx);
    mi.mv[1] = mi.savedmv[1] = static_cast<int16_t>(2 * vy);
  } else {
    mi.mv[0] = mi.savedmv[0];
    mi.mv[1] = mi.savedmv[1];
    // Outside the best profile, pass 2 uses the saved vector unchanged.
    if (!best) return;
    vx = mi.mv[0] / 2;  // truncates toward zero
    vy = mi.mv[1] / 2;
    mi.fullfwd = {static_cast<int16_t>(vx), static_cast<int16_t>(vy)};
  }
  cblk16 cur;
  mccopy16b(srcluma(env, job), x, y, &cur);
  const int win = hpwinner(m.pic(m.refpics.yoff[job.fwdslot]), ep.width, ep.width, ep.height,
                           x + vx, y + vy, cur);
  // The ring offset is added to the current vector. In pass 1 that vector is exactly 2 x (vx, vy),
  // the centre the ring was read around.
  mi.mv[0] = static_cast<int16_t>(mi.mv[0] + hpringdx[win]);
  mi.mv[1] = static_cast<int16_t>(mi.mv[1] + hpringdy[win]);
  // Best's pass 1 keeps savedmv at the unrefined full-pel vector, so pass 2 refines from it again.
  if (ep.passno == 1 && !best) {
    mi.savedmv[0] = mi.mv[0];
    mi.savedmv[1] = mi.mv[1];
  }
}

void pmotion(const picenv& env, const picjob& job) {
  const encparams& ep = env.ep;
  encmem& m = env.mem;
  picctx& ctx = m.ctx[job.ctxslot];

  if (ep.passno == 1) {
    const uint8_t* src = srcluma(env, job);
    const mvref ref{m.pic(m.refpics.yoff[job.fwdslot]), ep.maxblockx, ep.maxblocky};
    int x = 0, y = 0;
    for (int mb = 1; mb <= ep.mbcount; ++mb) {
      cblk16 cur;
      mccopy16b(src, x, y, &cur);
      mvcands c;
      mvcandp(ep, m, job.ctxslot, job.fwdslot, mb, x, y, c);
      // The search receives the block position and returns the chosen position; the vector is the
      // difference.
      int32_t ox = x, oy = y;
      if (ep.profile == 1)
        mvtestfast(ref, 2, cur, c, ox, oy, mvthreshp);
      else
        mvtest(ref, 2, cur, c, ox, oy, mvthreshp);
      ctx.mb[mb].fullfwd = {static_cast<int16_t>(std::clamp(ox - x, -maxfullx, maxfullx)),
                            static_cast<int16_t>(std::clamp(oy - y, -maxfully, maxfully))};
      x += 16;
      if (x >= ep.width) x = 0, y += 16;
    }
  }

  int hx = 0, hy = 0, sx = 0, sy = 0;
  int x = 0, y = 0;
  for (int mb = 1; mb <= ep.mbcount; ++mb) {
    pmbrefine(env, job, x, y, mb);
    const mbinfo& mi = ctx.mb[mb];
    hx = std::max(hx, std::abs(int{mi.mv[0]}));
    hy = std::max(hy, std::abs(int{mi.mv[1]}));
    sx = std::max(sx, std::abs(int{mi.savedmv[0]}));
    sy = std::max(sy, std::abs(int{mi.savedmv[1]}));
    x += 16;
    if (x >= ep.width) x = 0, y += 16;
  }
  // The stream f_codes cover the largest refined magnitudes. The saved ones cover the saved
  // vectors, which for best in pass 1 are unrefined.
  ctx.fcode = {fcode(hx), fcode(hy), 15, 15};
  ctx.savedfcode = {fcode(sx), fcode(sy), 15, 15};
}

}  // namespace ostrel
