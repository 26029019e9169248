/*
 * Builds the forward prediction of every macroblock in raster order from the reference
 * reconstruction, picking each plane's kernel by its vector's half-sample parity, then subtracts
 * the prediction from the source ring picture. Chroma uses the luma vector halved, except
 * vertically in 4:2:2.
 */
#include "encoder/ipcoding/pmcomp.h"

#include "kernels/mc.h"

namespace ostrel {
namespace {

using mcfn = void (*)(const uint8_t*, int, int, int, uint8_t*, int, int);

// Kernel by the half-sample flags: [horizontal odd][vertical odd].
constexpr mcfn mc16[2][2] = {{mccopy16, mcv16}, {mch16, mchv16}};
constexpr mcfn mc8[2][2] = {{mccopy8, mcv8}, {mch8, mchv8}};
constexpr mcfn mc8x16[2][2] = {{mccopy8x16, mcv8x16}, {mch8x16, mchv8x16}};

}  // namespace

void pmcomp(const picenv& env, const picjob& job) {
  const encparams& ep = env.ep;
  const bool c422 = env.ef.chroma422;
  encmem& m = env.mem;
  const int slot = job.ctxslot, ref = job.fwdslot, work = workslot(job);
  // In 4:2:2 the chroma blocks are 8 wide and 16 tall, so both the kernel set and the chroma row
  // step follow the format.
  const mcfn(&mcc)[2][2] = c422 ? mc8x16 : mc8;
  const int cstep = c422 ? 16 : 8;
  const int ls = ep.width, cs = ep.width / 2;
  const picctx& ctx = m.ctx[slot];

  int x = 0, y = 0, xc = 0, yc = 0;
  for (int mb = 1; mb <= ep.mbcount; ++mb) {
    const int hx = ctx.mb[mb].mv[0], hy = ctx.mb[mb].mv[1];
    // The parity selects the interpolating kernel and the arithmetic shift gives the full-sample
    // origin. For example, hx = -3 gives hx & 1 = 1 and hx >> 1 = -2, so x - 2 plus a half sample,
    // which is x - 1.5.
    mc16[hx & 1][hy & 1](m.pic(m.refpics.yoff[ref]), x + (hx >> 1), y + (hy >> 1), ls,
                         m.pic(m.predplanes.yoff[work]), x, y);
    // Division truncates toward zero: hx = -3 gives ux = -1, a half-sample chroma offset at xc -
    // 1. In 4:2:2 the chroma has full vertical resolution, so uy keeps hy.
    const int ux = hx / 2, uy = c422 ? hy : hy / 2;
    for (int c = 1; c <= 2; ++c)
      mcc[ux & 1][uy & 1](m.pic(m.refpics.off(ref, c)), xc + (ux >> 1), yc + (uy >> 1), cs,
                          m.pic(m.predplanes.off(work, c)), xc, yc);
    x += 16;
    xc += 8;
    if (x >= ep.width) {
      x = xc = 0;
      y += 16;
      yc += cstep;
    }
  }

  const auto ring = [&](int c) {
    return m.pic(static_cast<std::size_t>(c == 0 ? m.ring.yoff[job.ringslot]
                                          : c == 1 ? m.ring.uoff[job.ringslot]
                                                   : m.ring.voff[job.ringslot]));
  };
  mcresid(ring(0), m.pic(m.predplanes.yoff[work]), m.p16(m.resplanes.yoff[work]), ep.lumasize);
  for (int c = 1; c <= 2; ++c)
    mcresid(ring(c), m.pic(m.predplanes.off(work, c)), m.p16(m.resplanes.off(work, c)),
            ep.chromasize);
}

}  // namespace ostrel
