// Intra macroblocks: which samples form each block under frame and field DCT in 4:2:0 and 4:2:2,
// the dead-zone threshold, the reconstruction, and the same result at every level.
#include <gtest/gtest.h>

#include <random>

#include "encoder/ipcoding/intramb.h"
#include "kernels/blkcoder.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

struct blockspec {
  int plane;  // 0 Y, 1 U, 2 V
  int x, y;   // corner
  int field;  // every second line
};

// The blocks of the macroblock at luma (x, y) as ISO/IEC 13818-2 orders them.
std::vector<blockspec> expected(int x, int y, int chroma, int dct) {
  // The chroma corner halves x in both formats but halves y only in 4:2:0 (chroma 1); for the
  // macroblock at (16, 16) that gives (8, 8) in 4:2:0 and (8, 16) in 4:2:2.
  const int xc = x / 2, yc = chroma == 2 ? y : y / 2;
  // Under field DCT the lower luma blocks start one line down and read every second line, so
  // blocks 0 and 2 hold the two fields of the left half; under frame DCT they start eight lines
  // down. 4:2:0 chroma blocks are always frame blocks.
  std::vector<blockspec> b = {
      {0, x, y, dct}, {0, x + 8, y, dct}, {0, x, dct ? y + 1 : y + 8, dct},
      {0, x + 8, dct ? y + 1 : y + 8, dct},
      {1, xc, yc, chroma == 2 ? dct : 0}, {2, xc, yc, chroma == 2 ? dct : 0}};
  // 4:2:2 adds a second U then V block below the first pair, again one line down under field DCT
  // and eight under frame DCT, giving eight blocks in the order Y Y Y Y U V U V.
  if (chroma == 2) {
    b.push_back({1, xc, dct ? yc + 1 : yc + 8, dct});
    b.push_back({2, xc, dct ? yc + 1 : yc + 8, dct});
  }
  return b;
}

TEST(intramb, blocks_positions_deadzone_and_levels) {
  // The SIMD level is global state; it is restored at the end so later tests run at the level they
  // expect.
  const int saved = simdconf().level;
  for (int chroma : {1, 2}) {
    ipkit::ipcase c;
    c.width = 48;
    c.height = 32;
    c.chroma = chroma;
    c.slots = 1;
    c.dcprec = 1;
    ipkit::ipbench b(c);
    std::mt19937 rng(11);
    ipkit::picture p = ipkit::flat(48, 32, chroma == 2 ? 422 : 420, 0, 0, 0);
    // Field-distinct content, so frame and field blocks differ.
    for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t((i / 48) % 2 ? rng() % 64 : 192 + rng() % 64);
    for (auto* pl : {&p.u, &p.v})
      for (std::size_t i = 0; i < pl->size(); ++i) (*pl)[i] = uint8_t(rng());
    b.load(1, p);
    const encmem& m = b.mem;
    // Sources are slot 1's loaded planes; rec points at the reference picture where intramb leaves
    // its reconstruction, which is checked against the reference kernel below.
    const uint8_t* src[3] = {m.pic(std::size_t(m.ring.yoff[1])), m.pic(std::size_t(m.ring.uoff[1])),
                             m.pic(std::size_t(m.ring.voff[1]))};
    const uint8_t* rec[3] = {m.pic(m.refpics.yoff[1]), m.pic(m.refpics.uoff[1]),
                             m.pic(m.refpics.voff[1])};
    // The 48-pixel-wide picture has chroma 24 wide in both 4:2:0 and 4:2:2, since both halve
    // chroma horizontally.
    const int stride[3] = {48, 24, 24};
    for (int dct : {0, 1}) {
      for (int level = 0; level <= std::min(cpumaxlevel(), 6); ++level) {
        setsimdlevel(level);
        // In the 3 x 2 macroblock grid, macroblock 5 is column (5 - 1) % 3 = 1 and row 1, hence
        // luma (16, 16).
        const int mb = 5, x = 16, y = 16, q = 9, dz = 3;  // second row, middle macroblock
        b.mem.ctx[1].mb[mb].dcttype = uint8_t(dct);
        b.mem.ctx[1].dzintra = dz;
        blockbuf blocks{};
        intramb(b.env, mb, 1, 1, x, y, x / 2, chroma == 2 ? y : y / 2, q, blocks);
        const std::vector<blockspec> want = expected(x, y, chroma, dct);
        for (std::size_t k = 0; k < want.size(); ++k) {
          const blockspec& s = want[k];
          blkwork work;
          // Every coefficient gets the same dead zone dz as the context, so the reference kernel
          // quantises exactly as intramb should.
          for (int16_t& w : work.dzintra) w = dz;
          coefblk lv{};
          cblk8 px{};
          blkintraref(src[s.plane], s.x, s.y, stride[s.plane], &lv, &b.qm.intra, &b.qm.intrarecip,
                      b.qm.qscale[q], 1, px.px, 1, s.field, &work);
          for (int i = 0; i < 64; ++i)
            ASSERT_EQ(blocks[k].c[i], lv.c[i]) << "chroma " << chroma << " dct " << dct << " level "
                                               << level << " block " << k << " coef " << i;
          for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 8; ++i) {
              // A field block's row r comes from line y + 2r, a frame block's from line y + r.
              const int line = s.y + (s.field ? 2 * r : r);
              ASSERT_EQ(rec[s.plane][line * stride[s.plane] + s.x + i], px.px[8 * r + i])
                  << "chroma " << chroma << " dct " << dct << " block " << k;
            }
        }
      }
    }
  }
  setsimdlevel(saved);
}

}  // namespace
}  // namespace ostrel
