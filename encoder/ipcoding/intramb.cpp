/*
 * Codes the six, or in 4:2:2 eight, 8x8 blocks of one intra macroblock through the block-coder
 * kernel chosen for the current SIMD level. Every block shares the context's intra dead zone, the
 * intra matrix and its reciprocal, and the scale for q. Each block's levels go to its slot, and
 * its reconstruction goes into the slot's planes.
 */
#include "encoder/ipcoding/intramb.h"

#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"

namespace ostrel {

void intramb(const picenv& env, int mb, int ringslot, int ctxslot, int x, int y, int xc, int yc,
             int q, blockbuf& blocks) {
  const encmem& m = env.mem;
  const quantmats& qm = env.qm;
  const int qs = qm.qscale[q];
  const int field = m.ctx[ctxslot].mb[mb].dcttype & 1;

  blkwork work;
  const auto dz = static_cast<int16_t>(m.ctx[ctxslot].dzintra);
  for (int16_t& w : work.dzintra) w = dz;

  // Under field DCT the second row of blocks starts on the macroblock's second line and every
  // block takes every second line; in 4:2:0 the chroma blocks stay frame blocks.
  const int x2 = x + 8;
  const int y2 = field ? y + 1 : y + 8;
  const int yc2 = field ? yc + 1 : yc + 8;
  const bool c422 = env.ef.chroma422;
  // In 4:2:0 the chroma blocks stay frame blocks; in 4:2:2 they follow the luma's dct_type.
  const int cfield = c422 ? field : 0;

  const int lw = env.ep.lumastride, cw = env.ep.chromastride, dcp = env.ep.dcprec;
  const uint8_t* sy = m.pic(static_cast<std::size_t>(m.ring.yoff[ringslot]));
  const uint8_t* su = m.pic(static_cast<std::size_t>(m.ring.uoff[ringslot]));
  const uint8_t* sv = m.pic(static_cast<std::size_t>(m.ring.voff[ringslot]));
  uint8_t* ry = m.pic(m.refpics.yoff[ctxslot]);
  uint8_t* ru = m.pic(m.refpics.uoff[ctxslot]);
  uint8_t* rv = m.pic(m.refpics.voff[ctxslot]);

  const blkintrafn code = blkcoder_table(simdconf().level).intra;
  const qtable* w = &qm.intra;
  const qtable* r = &qm.intrarecip;
  auto blk = [&](int k, const uint8_t* src, uint8_t* rec, int bx, int by, int stride, int fld) {
    code(src, bx, by, stride, &blocks[k], w, r, qs, dcp, rec, 2, fld, &work);
  };
  blk(0, sy, ry, x, y, lw, field);
  blk(1, sy, ry, x2, y, lw, field);
  blk(2, sy, ry, x, y2, lw, field);
  blk(3, sy, ry, x2, y2, lw, field);
  blk(4, su, ru, xc, yc, cw, cfield);
  blk(5, sv, rv, xc, yc, cw, cfield);
  if (c422) {
    blk(6, su, ru, xc, yc2, cw, field);
    blk(7, sv, rv, xc, yc2, cw, field);
  }
}

}  // namespace ostrel
