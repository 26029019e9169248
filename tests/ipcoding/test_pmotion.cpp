// P motion estimation and prediction: known motion (full-pel and half-pel shifts of a textured
// picture, and shifts beyond the vector limits on large pictures) gives the exact vectors, the
// saved vectors each profile keeps and the f_codes; pass 2 takes the recorded vectors; `pmcomp`
// against a plain ISO/IEC 13818-2 half-sample prediction in 4:2:0 and 4:2:2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "common/mpegcodes.h"
#include "encoder/ipcoding/pmcomp.h"
#include "encoder/ipcoding/pmotion.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using ipkit::ipbench;
using ipkit::ipcase;

using texfn = std::function<int(int x, int y)>;

// The half-sample prediction of ISO/IEC 13818-2 (7.6.4) of a plane sample at full position
// (x, y) plus half-sample flags.
int halfsample(const texfn& f, int x, int y, int hx, int hy) {
  if (hx && hy) return (f(x, y) + f(x + 1, y) + f(x, y + 1) + f(x + 1, y + 1) + 2) >> 2;
  if (hx) return (f(x, y) + f(x + 1, y) + 1) >> 1;
  if (hy) return (f(x, y) + f(x, y + 1) + 1) >> 1;
  return f(x, y);
}

// Bench of a P picture: reference in context slot 1 (an I picture), the P picture's source in ring
// slot 2, coded into context slot 2.
struct pbench {
  ipbench b;
  explicit pbench(const ipcase& c) : b(c) { b.mem.ctx[1].pictype = 1; }
  picjob job() const {
    picjob j = b.job(2, 4.0f);
    j.pictype = 2;
    j.fwdslot = 1;
    return j;
  }
  uint8_t* ref(int c) { return b.mem.pic(b.mem.refpics.off(1, c)); }
  uint8_t* src(int c) {
    const auto& r = b.mem.ring;
    return b.mem.pic(static_cast<std::size_t>(c == 0 ? r.yoff[2] : c == 1 ? r.uoff[2] : r.voff[2]));
  }
  // Reference luma := tex; source luma := tex shifted by the half-pel vector (hx, hy), samples
  // beyond the reference taken from tex itself.
  void shifted(const texfn& tex, int hx, int hy) {
    const int w = b.ep.width, h = b.ep.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ref(0)[y * w + x] = static_cast<uint8_t>(tex(x, y));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src(0)[y * w + x] = static_cast<uint8_t>(halfsample(tex, x + (hx >> 1), y + (hy >> 1), hx & 1, hy & 1));
  }
  const mbinfo& mb(int k) const { return b.mem.ctx[2].mb[k]; }
};

// Cones on a lattice of period 32 (every block sees slopes in several directions).
int cones(int x, int y) {
  const double dx = ((x % 32) + 32) % 32 - 16, dy = ((y % 32) + 32) % 32 - 16;
  return static_cast<int>(std::lround(250.0 - 7.0 * std::sqrt(dx * dx + dy * dy)));
}

struct shiftcase {
  int hx, hy;  // half-pel units
};
const shiftcase shiftcases[] = {{0, 0}, {2, 0}, {0, -4}, {1, 0}, {0, -1}, {-3, 1}, {5, -7},
                                {14, -10}, {-11, 12}, {-12, -13}, {9, 9}};

TEST(pmotion, known_motion_gives_exact_vectors_and_profile_saved_vectors) {
  const int saved = simdconf().level;
  for (int profile : {1, 2, 4}) {
    for (int level : {1, 2, std::min(cpumaxlevel(), 6)}) {
      ipcase c;
      c.width = 192;
      c.height = 160;
      c.profile = profile;
      pbench pb(c);
      setsimdlevel(level);
      for (const shiftcase& s : shiftcases) {
        SCOPED_TRACE("profile " + std::to_string(profile) + " level " + std::to_string(level) +
                     " shift " + std::to_string(s.hx) + "," + std::to_string(s.hy));
        pb.shifted(cones, s.hx, s.hy);
        const picjob job = pb.job();
        pmotion(pb.b.env, job);
        int wrong = 0;
        for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
          const int col = (k - 1) % pb.b.ep.mbcols, row = (k - 1) / pb.b.ep.mbcols;
          if (col < 1 || row < 1 || col >= pb.b.ep.mbcols - 1 || row >= pb.b.ep.mbrows - 1) continue;
          const mbinfo& m = pb.mb(k);
          if (m.mv[0] != s.hx || m.mv[1] != s.hy) {
            ++wrong;
            continue;
          }
          // Pass 1 records the refined vector, except best, which records the full-pel one.
          if (profile == 4) {
            EXPECT_EQ(m.savedmv[0], 2 * m.fullfwd[0]);
            EXPECT_EQ(m.savedmv[1], 2 * m.fullfwd[1]);
            EXPECT_LE(std::abs(m.mv[0] - 2 * m.fullfwd[0]), 1);
            EXPECT_LE(std::abs(m.mv[1] - 2 * m.fullfwd[1]), 1);
          } else {
            EXPECT_EQ(m.savedmv[0], m.mv[0]);
            EXPECT_EQ(m.savedmv[1], m.mv[1]);
          }
          if ((s.hx & 1) == 0 && (s.hy & 1) == 0) {
            EXPECT_EQ(m.fullfwd[0], s.hx / 2);
            EXPECT_EQ(m.fullfwd[1], s.hy / 2);
          }
        }
        EXPECT_EQ(wrong, 0);
        const picctx& ctx = pb.b.mem.ctx[2];
        EXPECT_EQ(ctx.fcode[2], 15);
        EXPECT_EQ(ctx.fcode[3], 15);
        EXPECT_EQ(ctx.savedfcode[2], 15);
        EXPECT_EQ(ctx.savedfcode[3], 15);
        if (s.hx == 0 && s.hy == 0) {
          EXPECT_EQ(ctx.fcode[0], 1);
          EXPECT_EQ(ctx.fcode[1], 1);
        }
        // The f_codes cover the largest components and no more.
        int mx = 0, my = 0, sx = 0, sy = 0;
        for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
          mx = std::max(mx, std::abs(int{pb.mb(k).mv[0]}));
          my = std::max(my, std::abs(int{pb.mb(k).mv[1]}));
          sx = std::max(sx, std::abs(int{pb.mb(k).savedmv[0]}));
          sy = std::max(sy, std::abs(int{pb.mb(k).savedmv[1]}));
        }
        for (auto [f, m] : {std::pair{ctx.fcode[0], mx}, {ctx.fcode[1], my}, {ctx.savedfcode[0], sx},
                            {ctx.savedfcode[1], sy}}) {
          EXPECT_LE(m, 8 << (f - 1));
          if (f > 1) {
            EXPECT_GT(m, 8 << (f - 2));
          }
        }
      }
    }
  }
  setsimdlevel(saved);
}

// A ramp along one axis (slope 1/4) whose only match lies `shift` pixels along it, beyond the
// vector limits.
TEST(pmotion, shifts_beyond_the_limits_are_clamped_and_refined) {
  struct tcase {
    bool horizontal;
    int width, height, shift;
    int full, half, fcode;
  };
  const tcase cases[] = {
      {true, 896, 48, 256, 252, 505, 7},
      {true, 896, 48, -258, -252, -504, 7},  // the half sample rounds up, away from the match
      {false, 48, 896, 64, 62, 125, 5},
      {false, 48, 896, -66, -62, -124, 5},  // as above
  };
  // Random values 0..30 across the ramp, constant along it: the walk runs straight along the ramp
  // to the limit and its final steps past it.
  std::vector<int> pat(1024);
  std::mt19937 g(5);
  for (int& v : pat) v = static_cast<int>(g() % 31);
  for (const tcase& t : cases) {
    // Far from the match every sample of the block differs in one sense, so a shift across the
    // ramp that raises the block's mean also lowers the SAD: the one-pixel walk of profile fast
    // may leave the line here, so only the large diamond is held to it.
    for (int profile : {2, 4}) {
      SCOPED_TRACE(std::string(t.horizontal ? "horizontal " : "vertical ") + std::to_string(t.shift) +
                   " profile " + std::to_string(profile));
      ipcase c;
      c.width = t.width;
      c.height = t.height;
      c.profile = profile;
      pbench pb(c);
      const int off = t.shift < 0 ? -t.shift : 0;  // keeps the ramp's argument non-negative
      const texfn tex = [&](int x, int y) {
        const int d = pat[static_cast<std::size_t>(t.horizontal ? y : x)];
        return std::min(255, ((t.horizontal ? x : y) + off) / 4 + d);
      };
      // Source: the reference `shift` samples further along the ramp.
      const int w = t.width, h = t.height;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          pb.ref(0)[y * w + x] = static_cast<uint8_t>(tex(x, y));
          pb.src(0)[y * w + x] = static_cast<uint8_t>(t.horizontal ? tex(x + t.shift, y) : tex(x, y + t.shift));
        }
      pmotion(pb.b.env, pb.job());
      const picctx& ctx = pb.b.mem.ctx[2];
      int checked = 0;
      for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
        const int x = (k - 1) % pb.b.ep.mbcols * 16, y = (k - 1) / pb.b.ep.mbcols * 16;
        const int p = (t.horizontal ? x : y) + t.shift;
        const int lim = t.horizontal ? w : h;
        if (p < 1 || p + 17 > lim) continue;
        const mbinfo& m = pb.mb(k);
        const int along = t.horizontal ? 0 : 1;
        EXPECT_EQ(m.fullfwd[along], t.full) << k;
        EXPECT_EQ(m.mv[along], t.half) << k;
        EXPECT_EQ(m.mv[1 - along], 0) << k;
        ++checked;
      }
      EXPECT_GT(checked, 3);
      EXPECT_EQ(ctx.fcode[t.horizontal ? 0 : 1], t.fcode);
      EXPECT_EQ(ctx.fcode[t.horizontal ? 1 : 0], 1);
    }
  }
}

TEST(pmotion, pass_two_takes_the_recorded_vectors_and_best_refines_them) {
  ipcase c;
  c.width = 192;
  c.height = 160;
  for (int profile : {2, 4}) {
    c.profile = profile;
    c.passno = 2;
    pbench pb(c);
    pb.shifted(cones, 5, -3);
    // Recorded vectors: the full-pel neighbour of the true half-pel shift, as best records it.
    for (int k = 1; k <= pb.b.ep.mbcount; ++k) pb.b.mem.ctx[2].mb[k].savedmv = {4, -4, 0, 0};
    pmotion(pb.b.env, pb.job());
    for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
      const int col = (k - 1) % pb.b.ep.mbcols, row = (k - 1) / pb.b.ep.mbcols;
      const mbinfo& m = pb.mb(k);
      EXPECT_EQ(m.savedmv[0], 4);
      EXPECT_EQ(m.savedmv[1], -4);
      if (profile != 4) {
        EXPECT_EQ(m.mv[0], 4);
        EXPECT_EQ(m.mv[1], -4);
      } else if (col >= 1 && row >= 1 && col < pb.b.ep.mbcols - 1 && row < pb.b.ep.mbrows - 1) {
        EXPECT_EQ(m.mv[0], 5) << k;
        EXPECT_EQ(m.mv[1], -3) << k;
        EXPECT_EQ(m.fullfwd[0], 2);
        EXPECT_EQ(m.fullfwd[1], -2);
      }
    }
    EXPECT_EQ(pb.b.mem.ctx[2].savedfcode[0], 1);
    EXPECT_EQ(pb.b.mem.ctx[2].fcode[0], 1);
  }
}

TEST(pmcomp, matches_the_iso_half_sample_prediction) {
  const int saved = simdconf().level;
  for (int chroma : {1, 2}) {
    ipcase c;
    c.width = 96;
    c.height = 64;
    c.chroma = chroma;
    pbench pb(c);
    const encparams& ep = pb.b.ep;
    std::mt19937 g(11 + chroma);
    const int cw = ep.width / 2, ch = chroma == 2 ? ep.height : ep.height / 2;
    const int sizes[3] = {ep.width * ep.height, cw * ch, cw * ch};
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < sizes[p]; ++i) pb.ref(p)[i] = static_cast<uint8_t>(g()), pb.src(p)[i] = static_cast<uint8_t>(g());
    // Random vectors that keep every sample inside the reference, negative odd ones included.
    picctx& ctx = pb.b.mem.ctx[2];
    for (int k = 1; k <= ep.mbcount; ++k) {
      const int x = (k - 1) % ep.mbcols * 16, y = (k - 1) / ep.mbcols * 16;
      int hx, hy;
      do {
        hx = static_cast<int>(g() % 61) - 30;
        hy = static_cast<int>(g() % 41) - 20;
      } while (x + (hx >> 1) < 0 || x + (hx >> 1) + 16 + (hx & 1) > ep.width || y + (hy >> 1) < 0 ||
               y + (hy >> 1) + 16 + (hy & 1) > ep.height);
      ctx.mb[k].mv = {static_cast<int16_t>(hx), static_cast<int16_t>(hy), 0, 0};
    }
    ctx.mb[1].mv = {-3, 0, 0, 0};  // 4:2:0 chroma vector -1 (truncated), 4:2:2 also -1
    ctx.mb[2].mv = {0, 5, 0, 0};   // 4:2:2 chroma keeps the vertical 5
    ctx.mb[ep.mbcols + 2].mv = {-1, -1, 0, 0};
    for (int level : test::runlevels()) {
      setsimdlevel(level);
      SCOPED_TRACE("chroma " + std::to_string(chroma) + " level " + std::to_string(level));
      pmcomp(pb.b.env, pb.job());
      int bad = 0;
      for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? ep.width : cw;
        const uint8_t* rp = pb.ref(p);
        const texfn f = [&](int x, int y) { return int{rp[y * pw + x]}; };
        const uint8_t* pred = pb.b.mem.pic(pb.b.mem.predplanes.off(2, p));
        const int16_t* res = pb.b.mem.p16(pb.b.mem.resplanes.off(2, p));
        for (int k = 1; k <= ep.mbcount; ++k) {
          const int x = (k - 1) % ep.mbcols * 16, y = (k - 1) / ep.mbcols * 16;
          int vx = ctx.mb[k].mv[0], vy = ctx.mb[k].mv[1];
          int bx = x, by = y, bw = 16, bh = 16;
          if (p > 0) {
            vx = vx / 2;
            if (chroma == 1) vy = vy / 2;
            bx = x / 2, by = chroma == 2 ? y : y / 2, bw = 8, bh = chroma == 2 ? 16 : 8;
          }
          for (int r = 0; r < bh; ++r)
            for (int q = 0; q < bw; ++q) {
              const int want = halfsample(f, bx + q + (vx >> 1), by + r + (vy >> 1), vx & 1, vy & 1);
              const int i = (by + r) * pw + bx + q;
              if (pred[i] != want) ++bad;
              if (res[i] != pb.src(p)[i] - want) ++bad;
            }
        }
      }
      EXPECT_EQ(bad, 0);
    }
  }
  setsimdlevel(saved);
}

TEST(hpwinner, border_positions_read_nothing_outside_a_fenced_plane) {
  // Blocks at every corner and edge of a plane whose every neighbouring page is protected. The
  // current block is the plane's own block at the position (the full-pel entry wins, SAD 0) or
  // its horizontal or vertical half-sample interpolation where the border leaves room for it.
  const int saved = simdconf().level;
  test::fencedplane fp(48);
  std::mt19937 g(21);
  fp.fill(g, test::pattern::random);
  const int w = test::fencedplane::width, h = fp.lines(), st = test::fencedplane::stride;
  const texfn f = [&](int x, int y) { return int{fp.line(y)[x]}; };
  const int xs[] = {0, 1, 100, w - 17, w - 16};
  const int ys[] = {0, 1, 16, h - 17, h - 16};
  struct want {
    int hx, hy, entry;
  };
  const want wants[] = {{0, 0, 8}, {1, 0, 4}, {0, 1, 6}};
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    for (int x : xs)
      for (int y : ys)
        for (const want& wt : wants) {
          if (x + 16 + wt.hx > w || y + 16 + wt.hy > h) continue;
          cblk16 cur;
          for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) cur.px[r * 16 + c] = static_cast<uint8_t>(halfsample(f, x + c, y + r, wt.hx, wt.hy));
          EXPECT_EQ(hpwinner(fp.base(), st, w, h, x, y, cur), wt.entry)
              << test::lvl(level) << " at " << x << "," << y << " half " << wt.hx << "," << wt.hy;
        }
  }
  setsimdlevel(saved);
}

}  // namespace
}  // namespace ostrel
