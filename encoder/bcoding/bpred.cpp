#include "encoder/bcoding/bpred.h"

#include <cstddef>

#include "kernels/blocks.h"
#include "kernels/mc.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

// The kernel mode of a half-pel vector: its half-sample flags.
int mcmodeof(int hx, int hy) { return (hx & 1) + 2 * (hy & 1); }

// Where one direction of one macroblock reads its anchor: luma and chroma source positions and
// kernel modes.
struct mcsrc {
  int lx, ly, lmode;
  int cx, cy, cmode;
};

mcsrc sourceof(int hx, int hy, int x, int y, int xc, int yc, bool c422) {
  // Chroma vectors halve the luma vector toward zero, vertically only in 4:2:0.
  const int ux = hx / 2, uy = c422 ? hy : hy / 2;
  return {x + (hx >> 1), y + (hy >> 1), mcmodeof(hx, hy), xc + (ux >> 1), yc + (uy >> 1), mcmodeof(ux, uy)};
}

// The three planes of one context slot in a plane table.
struct planes3 {
  uint8_t* p[3];
};
planes3 slotplanes(const encmem& mem, const planetab& t, int slot) {
  return {{mem.pic(t.off(slot, 0)), mem.pic(t.off(slot, 1)), mem.pic(t.off(slot, 2))}};
}

}  // namespace

void bmcomp(const picenv& env, const picjob& job) {
  const encparams& ep = env.ep;
  const encmem& mem = env.mem;
  const mc_funcs& mc = mc_table(simdconf().level);
  const bool c422 = env.ef.chroma422;
  const int W = ep.width, CW = ep.cwidth;
  const int crows = c422 ? 16 : 8;  // chroma lines of a macroblock

  const planes3 fwd = slotplanes(mem, mem.refpics, job.fwdslot);
  const planes3 bwd = slotplanes(mem, mem.refpics, job.bwdslot);
  const planes3 pred = slotplanes(mem, mem.predplanes, workslot(job));
  const std::vector<mbinfo>& mbs = mem.ctx[static_cast<std::size_t>(job.ctxslot)].mb;

  // One direction straight into the prediction planes.
  const auto predict = [&](const planes3& a, const mcsrc& s, int x, int y, int xc, int yc) {
    mc.plane16[s.lmode](a.p[0], s.lx, s.ly, W, pred.p[0], x, y);
    for (int c = 1; c <= 2; ++c) {
      if (c422)
        mc.plane8x16[s.cmode](a.p[c], s.cx, s.cy, CW, pred.p[c], xc, yc);
      else
        mc.plane8[s.cmode](a.p[c], s.cx, s.cy, CW, pred.p[c], xc, yc);
    }
  };

  cblk16 fy, by;
  cblk8 fu, fv, bu, bv;
  cblk8x16 fu2, fv2, bu2, bv2;
  int n = 1;
  for (int y = 0, yc = 0; y < ep.height; y += 16, yc += crows) {
    for (int x = 0, xc = 0; x < W; x += 16, xc += 8, ++n) {
      const mbinfo& m = mbs[static_cast<std::size_t>(n)];
      const mcsrc sf = sourceof(m.mv[0], m.mv[1], x, y, xc, yc, c422);
      const mcsrc sb = sourceof(m.mv[2], m.mv[3], x, y, xc, yc, c422);
      if (m.bidir) {
        mc.blk16[sf.lmode](fwd.p[0], sf.lx, sf.ly, &fy);
        mc.blk16[sb.lmode](bwd.p[0], sb.lx, sb.ly, &by);
        mc.avg16(&fy, &by, W, pred.p[0], x, y);
        if (c422) {
          mc.blk8x16[sf.cmode](fwd.p[1], sf.cx, sf.cy, &fu2);
          mc.blk8x16[sf.cmode](fwd.p[2], sf.cx, sf.cy, &fv2);
          mc.blk8x16[sb.cmode](bwd.p[1], sb.cx, sb.cy, &bu2);
          mc.blk8x16[sb.cmode](bwd.p[2], sb.cx, sb.cy, &bv2);
          mc.avg8x16(&fu2, &bu2, CW, pred.p[1], xc, yc);
          mc.avg8x16(&fv2, &bv2, CW, pred.p[2], xc, yc);
        } else {
          mc.blk8[sf.cmode](fwd.p[1], sf.cx, sf.cy, &fu);
          mc.blk8[sf.cmode](fwd.p[2], sf.cx, sf.cy, &fv);
          mc.blk8[sb.cmode](bwd.p[1], sb.cx, sb.cy, &bu);
          mc.blk8[sb.cmode](bwd.p[2], sb.cx, sb.cy, &bv);
          mc.avg8(&fu, &bu, CW, pred.p[1], xc, yc);
          mc.avg8(&fv, &bv, CW, pred.p[2], xc, yc);
        }
        continue;
      }
      if (m.fwd) predict(fwd, sf, x, y, xc, yc);
      if (m.bwd) predict(bwd, sb, x, y, xc, yc);  // replaces a forward prediction
    }
  }

  // The residual of each whole plane.
  const auto ring = [&](int c) {
    const int64_t off = c == 0 ? mem.ring.yoff[job.ringslot] : c == 1 ? mem.ring.uoff[job.ringslot]
                                                                      : mem.ring.voff[job.ringslot];
    return mem.pic(static_cast<std::size_t>(off));
  };
  for (int c = 0; c < 3; ++c)
    mc.resid(ring(c), pred.p[c], mem.p16(mem.resplanes.off(workslot(job), c)),
             c == 0 ? ep.lumasize : ep.chromasize);
}

}  // namespace ostrel
