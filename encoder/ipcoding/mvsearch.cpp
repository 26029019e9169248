#include "encoder/ipcoding/mvsearch.h"

#include <cstdlib>

#include "encoder/core/encmem.h"
#include "encoder/core/records.h"
#include "encoder/bitstream/bits.h"
#include "kernels/sad.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// Full-pel vectors may reach 252 horizontally and 62 vertically; a walk stops once beyond.
constexpr int walkx = 252, walky = 62;

bool inarea(const mvref& r, int x, int y) { return x >= 0 && x <= r.maxx && y >= 0 && y <= r.maxy; }

// A search's reference, current block and the SAD form of the level in force, taken once per
// search rather than once per candidate.
struct probe {
  const mvref& r;
  const cblk16& cur;
  sad16fn sad;

  probe(const mvref& ref, const cblk16& block)
      : r(ref), cur(block), sad(sad_table(simdconf().level).sad16) {}
  int32_t measure(int x, int y) const { return sad(r.luma, x, y, &cur); }
};

// The candidate phase of both searches. Returns true when a candidate ended the search; else
// (bx, by, b) hold the best candidate and the caller walks on when b > tm.
bool candphase(const probe& pr, int pictype, const mvcands& c, int32_t& bx, int32_t& by, int32_t& b,
               const mvthresh& t) {
  std::array<int32_t, 8> sad;
  sad.fill(mvunmeasured);
  auto take = [&](int k) {
    bx = c.x[k];
    by = c.y[k];
    b = sad[k];
    return true;
  };
  auto test0 = [&] {
    sad[0] = pr.measure(c.x[0], c.y[0]);
    return sad[0] < t.tz;
  };
  auto test1 = [&] {
    if (c.valid[1] == 0) return false;
    sad[1] = pr.measure(c.x[1], c.y[1]);
    return sad[1] < t.tl;
  };
  if (pictype == 3) {
    if (test1()) return take(1);
    if (test0()) return take(0);
  } else {
    if (test0()) return take(0);
    if (test1()) return take(1);
  }
  if (c.valid[7] != 0) {
    sad[7] = pr.measure(c.x[7], c.y[7]);
    if (sad[7] < t.tm) return take(7);
  }
  for (int k = 2; k <= 6; ++k)
    if (c.valid[k] != 0) sad[k] = pr.measure(c.x[k], c.y[k]);
  int best = 0;
  for (int k = 1; k < 8; ++k)
    if (sad[k] < sad[best]) best = k;
  take(best);
  return b <= t.tm;
}

bool beyond(int x, int y, const mvcands& c) {
  return std::abs(x - c.x[0]) > walkx || std::abs(y - c.y[0]) > walky;
}

struct offs {
  int dx, dy;
};
constexpr offs largediamond[8] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0},
                                  {2, 0},  {-1, 1},  {1, 1},  {0, 2}};
constexpr offs smalldiamond[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

// One step around (cx, cy) over a pattern: every point inside the area, except those `skip`
// names, that beats b strictly becomes the best at once. True when a point improved.
template <std::size_t N, class Skip>
bool step(const probe& pr, const offs (&pat)[N], int cx, int cy, int32_t& bx, int32_t& by, int32_t& b,
          Skip skip) {
  bool improved = false;
  for (const offs& o : pat) {
    const int px = cx + o.dx, py = cy + o.dy;
    if (!inarea(pr.r, px, py) || skip(px, py)) continue;
    const int32_t s = pr.measure(px, py);
    if (s < b) {
      b = s;
      bx = px;
      by = py;
      improved = true;
    }
  }
  return improved;
}

// Repeated steps of a pattern from the best position until a step improves nothing, b falls
// below the mean threshold or the best lies beyond the vector limits. From the second step on,
// the previous centre and the points of the previous step are known not to beat b and are not
// measured again (for the small diamond that is the previous centre alone).
template <std::size_t N>
void walk(const probe& pr, const mvcands& c, const offs (&pat)[N], int32_t& outx, int32_t& outy,
          int32_t& b, const mvthresh& t) {
  int cx = outx, cy = outy;
  bool first = true;
  int pcx = 0, pcy = 0;
  for (;;) {
    const bool improved = step(pr, pat, cx, cy, outx, outy, b, [&](int px, int py) {
      if (first) return false;
      if (px == pcx && py == pcy) return true;
      for (const offs& o : pat)
        if (px == pcx + o.dx && py == pcy + o.dy) return true;
      return false;
    });
    if (!improved || b < t.tm || beyond(outx, outy, c)) break;
    pcx = cx;
    pcy = cy;
    cx = outx;
    cy = outy;
    first = false;
  }
}

}  // namespace

void mvmean(mvcands& c) {
  int sx = c.x[0], sy = c.y[0], n = 1;
  for (int k : {1, 3, 4}) {
    if (c.valid[k] == 0) continue;
    sx += c.x[k];
    sy += c.y[k];
    ++n;
  }
  if (n > 1) {
    c.x[7] = roundhalf(static_cast<float>(sx) / static_cast<float>(n));
    c.y[7] = roundhalf(static_cast<float>(sy) / static_cast<float>(n));
  } else {
    c.x[7] = c.x[0];
    c.y[7] = c.y[0];
  }
  c.valid[7] = 1;
}

void mvrangecheck(mvcands& c, const mvref& ref) {
  for (int k = 0; k <= 5; ++k)
    if (!inarea(ref, c.x[k], c.y[k])) c.valid[k] = 0;
}

void mvcandp(const encparams& ep, const encmem& mem, int slot, int refslot, int mb, int x, int y,
             mvcands& c) {
  const std::vector<mbinfo>& cur = mem.ctx[slot].mb;
  const picctx& rc = mem.ctx[refslot];
  const int cols = ep.mbcols;
  auto put = [&](int k, const mbinfo& m) {
    c.x[k] = x + m.fullfwd[0];
    c.y[k] = y + m.fullfwd[1];
    c.valid[k] = 1;
  };
  c.valid.fill(0);
  c.x[0] = x;
  c.y[0] = y;
  c.valid[0] = 1;
  if (x >= 1) {
    put(1, cur[mb - 1]);
    if (y >= 1) {
      put(2, cur[mb - cols - 1]);
      put(3, cur[mb - cols]);
    }
  } else if (y >= 1) {
    put(3, cur[mb - cols]);
  }
  if (x < ep.maxblockx && y > 0) put(4, cur[mb - cols + 1]);
  if (rc.pictype == 2) put(5, rc.mb[mb]);
  mvrangecheck(c, mvref{nullptr, ep.maxblockx, ep.maxblocky});
  mvmean(c);
}

int32_t mvtest(const mvref& ref, int pictype, const cblk16& cur, const mvcands& c, int32_t& outx,
               int32_t& outy, const mvthresh& t) {
  const probe pr(ref, cur);
  int32_t b = 0;
  if (candphase(pr, pictype, c, outx, outy, b, t)) return b;
  walk(pr, c, largediamond, outx, outy, b, t);
  // One small-diamond step around the final centre.
  step(pr, smalldiamond, outx, outy, outx, outy, b, [](int, int) { return false; });
  return b;
}

int32_t mvtestfast(const mvref& ref, int pictype, const cblk16& cur, const mvcands& c,
                   int32_t& outx, int32_t& outy, const mvthresh& t) {
  const probe pr(ref, cur);
  int32_t b = 0;
  if (candphase(pr, pictype, c, outx, outy, b, t)) return b;
  walk(pr, c, smalldiamond, outx, outy, b, t);
  return b;
}

}  // namespace ostrel
