#include "encoder/bcoding/bmbrefine.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "encoder/ipcoding/pmotion.h"
#include "kernels/hpring.h"
#include "kernels/sad.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

int16_t half(int v) { return static_cast<int16_t>(2 * v); }

// One direction's ring around the full-pel position (px, py) of an anchor's luma plane. With
// `pred` the interior ring also stores its nine predictions. A picture too small for any ring
// (16 samples wide or high) measures only the full-pel position.
void measurering(const uint8_t* plane, int px, int py, const brefplanes& p, const cblk16& cur,
                 int level, std::array<int32_t, 9>& out, hpredbuf* pred, hpwork& work) {
  if (!hpringfits(px, py, p.width, p.height)) {
    out.fill(hpunset);
    int32_t sad = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        sad += std::abs(plane[static_cast<std::ptrdiff_t>(py + r) * p.stride + px + c] - cur.px[16 * r + c]);
    out[8] = sad;
    return;
  }
  const int cls = hpedgeclass(px, py, p.width, p.height);
  if (cls == 0 && pred != nullptr)
    predring_table(level).ring(plane, px - 1, py - 1, p.stride, &cur, out.data(), pred, &work);
  else
    hpring_table(level).ring[cls](plane, px - 1, py - 1, p.stride, &cur, out.data(), &work);
}

}  // namespace

// Position index i is ring entry i - 1 (entry 8 the full-pel position, index 9).
int ringstepx(int index) { return hpringdx[index - 1]; }
int ringstepy(int index) { return hpringdy[index - 1]; }

ringpick ringchoice(std::span<const int32_t, 9> ring) {
  ringpick p{9, ring[8]};
  for (int e = 0; e < 8; ++e)
    if (ring[e] < p.sad) p = {e + 1, ring[e]};
  return p;
}

bdir bdirchoice(int32_t sf, int32_t sb, int32_t sbi) {
  int32_t m = sbi;
  if (sb < m) m = sb;
  if (m >= sf) m = sf;
  if (sb == m) return bdir::bwd;
  if (sf == m) return bdir::fwd;
  return bdir::bi;
}

bpair bpairsearch(const hpredbuf& fwd, const hpredbuf& bwd, const cblk16& cur) {
  const sadbi16fn sadbi = sad_table(simdconf().level).sadbi16;
  bpair best;
  for (int f = 0; f < 9; ++f)
    for (int b = 0; b < 9; ++b) {
      const int32_t s = sadbi(&fwd.blk[f], &bwd.blk[b], &cur);
      if (s < best.sad) best = {f == 0 ? 9 : f, b == 0 ? 9 : b, s};
    }
  return best;
}

void bmbrefine(const picenv& env, const picjob& job, int x, int y, int n) {
  const encparams& ep = env.ep;
  encmem& mem = env.mem;
  const brefplanes p{mem.pic(static_cast<std::size_t>(mem.ring.yoff[job.ringslot])),
                     mem.pic(mem.refpics.yoff[static_cast<std::size_t>(job.fwdslot)]),
                     mem.pic(mem.refpics.yoff[static_cast<std::size_t>(job.bwdslot)]),
                     ep.width, ep.height, ep.lumastride};
  bmbrefineat(p, ep.profile, ep.passno, env.ef.writestream, x, y,
              mem.ctx[static_cast<std::size_t>(job.ctxslot)].mb[static_cast<std::size_t>(n)]);
}

void bmbrefineat(const brefplanes& planes, int profile, int passno, bool final, int x, int y,
                 mbinfo& mb) {
  // 1. Starting vectors.
  if (passno == 1) {
    mb.mv = {half(mb.fullfwd[0]), half(mb.fullfwd[1]), half(mb.fullbwd[0]), half(mb.fullbwd[1])};
    mb.savedmv = mb.mv;
  } else {
    mb.mv = mb.savedmv;
    if (profile != 4) return;  // the direction read back from the database stands
    // Profile best saved the unrefined vectors in pass 1: even, so halving is exact.
    mb.fullfwd = {static_cast<int16_t>(mb.savedmv[0] / 2), static_cast<int16_t>(mb.savedmv[1] / 2)};
    mb.fullbwd = {static_cast<int16_t>(mb.savedmv[2] / 2), static_cast<int16_t>(mb.savedmv[3] / 2)};
  }

  // 2, 3. Positions in the anchors and their border classes.
  const int W = planes.width, H = planes.height;
  const int fx = x + mb.fullfwd[0], fy = y + mb.fullfwd[1];
  const int bx = x + mb.fullbwd[0], by = y + mb.fullbwd[1];
  const bool interior =
      hpedgeclass(fx, fy, W, H) == 0 && hpedgeclass(bx, by, W, H) == 0 &&
      hpringfits(fx, fy, W, H) && hpringfits(bx, by, W, H);
  const bool withpred = profile >= 2;

  // 4. The current macroblock.
  const int level = simdconf().level;
  cblk16 cur;
  for (int r = 0; r < 16; ++r)
    std::memcpy(cur.px + 16 * r, planes.src + static_cast<std::ptrdiff_t>(y + r) * planes.stride + x, 16);

  // 5. Forward then backward ring.
  std::array<int32_t, 9> rf{}, rb{};
  hpredbuf pf, pb;
  hpwork work;
  measurering(planes.fwd, fx, fy, planes, cur, level, rf, withpred ? &pf : nullptr, work);
  measurering(planes.bwd, bx, by, planes, cur, level, rb, withpred ? &pb : nullptr, work);

  // 6. Best position in each direction.
  ringpick f = ringchoice(rf), b = ringchoice(rb);

  // 7, 8. The bidirectional SAD, and with profile best in the final encode the pair search.
  int32_t sbi = bnobisad;
  if (interior && withpred) {
    sbi = sad_table(level).sadbi16(&pf.blk[ringblock(f.index)], &pb.blk[ringblock(b.index)], &cur);
    if (profile == 4 && final) {
      const bpair p = bpairsearch(pf, pb, cur);
      if (p.sad < f.sad && p.sad < b.sad && p.sad < sbi) {
        f.index = p.fwd;
        b.index = p.bwd;
        sbi = p.sad;
      }
    }
  }

  // 9. Half-pel vectors: twice the full-pel vector plus the chosen steps.
  mb.mv[0] = static_cast<int16_t>(mb.mv[0] + ringstepx(f.index));
  mb.mv[1] = static_cast<int16_t>(mb.mv[1] + ringstepy(f.index));
  mb.mv[2] = static_cast<int16_t>(mb.mv[2] + ringstepx(b.index));
  mb.mv[3] = static_cast<int16_t>(mb.mv[3] + ringstepy(b.index));

  // 10. Below best, pass 1 saves the refined vectors; best keeps the unrefined ones.
  if (passno == 1 && profile != 4) mb.savedmv = mb.mv;

  // 11. Direction.
  const bdir d = bdirchoice(f.sad, b.sad, sbi);
  mb.fwd = d != bdir::bwd;
  mb.bwd = d != bdir::fwd;
  mb.bidir = d == bdir::bi;
}

}  // namespace ostrel
