/*
 * Codes one P macroblock as intra or non-intra, choosing after a trial; pmbnormal trials the first
 * luma block using bias row 0, and pmbbest trials all four luma blocks using row 1. Each trial
 * block is coded both ways into local buffers and scored by SAD against the source and by counted
 * bits. The winner's trial reconstructions go into the reference plane and its levels into blocks.
 * The remaining blocks are then coded straight into the reference planes in the chosen way, and
 * the macroblock's mode and coded block patterns are set.
 */
#include "encoder/ipcoding/pmbcode.h"

#include <algorithm>

#include "encoder/bitstream/blkcount.h"
#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"

namespace ostrel {

// Bit biases indexed by brclass clamped to 1..6, so index 0 is never read; row 0 is neutral, while
// row 1 lets intra use up to 1.2 times the non-intra bits at low classes.
const float pmbfactor[2][7] = {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                               {1.2f, 1.2f, 1.2f, 1.2f, 1.18f, 1.15f, 1.1f}};

namespace {

// The coder of both profiles: `trials` luma blocks (1 or 4) are coded both ways into trial
// buffers; the winner's trial reconstructions and levels are kept, the remaining luma blocks
// (normal only) and the chroma blocks coded straight into the planes.
void pmbcode(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int mb, int q,
             blockbuf& blocks, int trials, const float* factor) {
  const encparams& ep = env.ep;
  const quantmats& qm = env.qm;
  encmem& m = env.mem;
  const int slot = job.ctxslot, planes = workslot(job);
  picctx& ctx = m.ctx[slot];
  mbinfo& mi = ctx.mb[mb];
  // The patterns are cleared first because the non-intra coder sets their bits as it codes, and
  // the trial's bit count reads them.
  mi.intra = false;
  mi.mode = 0;
  mi.cbp = 0;
  mi.cbpext = 0;
  // With field DCT (bit 0 of dcttype), the lower blocks start one line down instead of eight, and
  // the field forms of SAD and store are used.
  const int d = mi.dcttype & 1;
  const int qs = qm.qscale[q];

  blkwork work;
  std::fill(std::begin(work.dzintra), std::end(work.dzintra), static_cast<int16_t>(ctx.dzintra));
  std::fill(std::begin(work.dzinter), std::end(work.dzinter), static_cast<int16_t>(ctx.dzinter));

  const int x2 = x + 8;
  const int y2 = d ? y + 1 : y + 8;
  const int yc2 = d ? yc + 1 : yc + 8;
  const bool c422 = env.ef.chroma422;
  // In 4:2:0 the upper chroma blocks are always frame blocks; the field choice reaches them only
  // in 4:2:2.
  const int cd = c422 ? d : 0;
  const int lw = ep.lumastride, cw = ep.chromastride, dcp = ep.dcprec;

  auto ringp = [&](int c) {
    return m.pic(static_cast<std::size_t>(c == 0 ? m.ring.yoff[job.ringslot]
                                          : c == 1 ? m.ring.uoff[job.ringslot]
                                                   : m.ring.voff[job.ringslot]));
  };
  const uint8_t* src[3] = {ringp(0), ringp(1), ringp(2)};
  const int16_t* res[3] = {m.p16(m.resplanes.yoff[planes]), m.p16(m.resplanes.uoff[planes]),
                           m.p16(m.resplanes.voff[planes])};
  const uint8_t* pred[3] = {m.pic(m.predplanes.yoff[planes]), m.pic(m.predplanes.uoff[planes]),
                            m.pic(m.predplanes.voff[planes])};
  uint8_t* rec[3] = {m.pic(m.refpics.yoff[slot]), m.pic(m.refpics.uoff[slot]),
                     m.pic(m.refpics.voff[slot])};

  const blkcoder_funcs& bc = blkcoder_table(simdconf().level);
  const sad8fn sad = d ? bc.sad8fld : bc.sad8;
  const store8fn store = d ? bc.store8fld : bc.store8;

  struct blkpos {
    int plane, bx, by, stride, field, bit;
    uint8_t* pat;
  };
  // Luma blocks 0..3 carry cbp bits 5..2, the upper Cb and Cr blocks carry cbp bits 1 and 0, and
  // the 4:2:2 lower chroma blocks carry cbpext bits 1 and 0.
  const blkpos pos[8] = {{0, x, y, lw, d, 5, &mi.cbp},      {0, x2, y, lw, d, 4, &mi.cbp},
                         {0, x, y2, lw, d, 3, &mi.cbp},     {0, x2, y2, lw, d, 2, &mi.cbp},
                         {1, xc, yc, cw, cd, 1, &mi.cbp},   {2, xc, yc, cw, cd, 0, &mi.cbp},
                         {1, xc, yc2, cw, d, 1, &mi.cbpext}, {2, xc, yc2, cw, d, 0, &mi.cbpext}};
  auto intra = [&](int k, coefblk* lv, uint8_t* target, int mode) {
    const blkpos& p = pos[k];
    bc.intra(src[p.plane], p.bx, p.by, p.stride, lv, &qm.intra, &qm.intrarecip, qs, dcp, target,
             mode, p.field, &work);
  };
  auto inter = [&](int k, coefblk* lv, uint8_t* target, int mode) {
    const blkpos& p = pos[k];
    bc.nonintra(res[p.plane], pred[p.plane], p.bx, p.by, p.stride, lv, &qm.inter, &qm.interrecip,
                qs, p.bit, p.pat, target, mode, p.field, &work);
  };

  // Trial of the first `trials` luma blocks both ways.
  coefblk tlev[2][4];
  cblk8 trec[2][4];
  int32_t sadi = 0, sadp = 0, bitsi = 0, bitsp = 0;
  for (int k = 0; k < trials; ++k) {
    const blkpos& p = pos[k];
    // Mode 1 reconstructs into the local trial block rather than the reference plane, so both
    // choices can be measured.
    intra(k, &tlev[0][k], trec[0][k].px, 1);
    sadi += sad(src[0], p.bx, p.by, &trec[0][k]);
    inter(k, &tlev[1][k], trec[1][k].px, 1);
    sadp += sad(src[0], p.bx, p.by, &trec[1][k]);
    bitsi += cntintraac(tlev[0][k], ctx.intravlc, ctx.altscan);
    // A non-intra block that the coder left without its pattern bit is charged 2 bits instead of a
    // coefficient count.
    bitsp += (mi.cbp >> p.bit & 1) != 0 ? cntnonintra2(tlev[1][k], ctx.altscan) : 2;
  }
  const float f = factor[std::clamp(ep.brclass, 1, 6)];
  // Intra wins only when both hold; e.g. with factor 1.2 and bitsp 100, bitsi 120 with sadi <=
  // sadp picks intra, while bitsi 121 does not.
  const bool isintra = static_cast<float>(bitsi) <= static_cast<float>(bitsp) * f && sadi <= sadp;
  const int w = isintra ? 0 : 1;
  for (int k = 0; k < trials; ++k) {
    // Only the winner's trial reconstruction reaches the reference plane.
    store(rec[0], pos[k].bx, pos[k].by, &trec[w][k]);
    blocks[static_cast<std::size_t>(k)] = tlev[w][k];
  }
  const int nblocks = c422 ? 8 : 6;
  // The remaining blocks are all the chroma blocks, plus luma 1..3 for pmbnormal; they are coded
  // in mode 2, directly into the reference planes.
  for (int k = trials; k < nblocks; ++k) {
    if (isintra)
      intra(k, &blocks[static_cast<std::size_t>(k)], rec[pos[k].plane], 2);
    else
      inter(k, &blocks[static_cast<std::size_t>(k)], rec[pos[k].plane], 2);
  }
  if (isintra) {
    mi.intra = true;
    mi.mode = 1;
    // Intra marks every block as coded: 63 covers the six 4:2:0 blocks, and cbpext 3 the two extra
    // 4:2:2 blocks.
    mi.cbp = 63;
    mi.cbpext = c422 ? 3 : 0;
  } else {
    // Mode 2 when any non-intra block has a pattern bit set, otherwise 3.
    mi.mode = (mi.cbp != 0 || mi.cbpext != 0) ? 2 : 3;
  }
}

}  // namespace

void pmbnormal(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int mb, int q,
               blockbuf& blocks) {
  pmbcode(env, job, x, y, xc, yc, mb, q, blocks, 1, pmbfactor[0]);
}

void pmbbest(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int mb, int q,
             blockbuf& blocks) {
  pmbcode(env, job, x, y, xc, yc, mb, q, blocks, 4, pmbfactor[1]);
}

}  // namespace ostrel
