// Full-pel motion search: the candidate lists of P macroblocks, the candidate phase with its
// thresholds and strict ties, the large and small diamond walks, their stop near the vector
// limits, and border macroblocks on planes fenced by protected pages.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "encoder/core/encmem.h"
#include "encoder/core/records.h"
#include "encoder/ipcoding/mvsearch.h"
#include "kernels/simdcfg.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

// Contexts 1 (current) and 2 (reference) of a picture of cols x rows macroblocks.
struct candbench {
  encparams ep;
  encmem mem;
  candbench(int cols, int rows) {
    ep.width = cols * 16;
    ep.height = rows * 16;
    ep.mbcols = cols;
    ep.mbrows = rows;
    ep.mbcount = cols * rows;
    ep.maxblockx = ep.width - 16;
    ep.maxblocky = ep.height - 16;
    mem.ctx.resize(3);
    for (auto& c : mem.ctx) c.mb.resize(static_cast<std::size_t>(ep.mbcount) + 1);
  }
  void setv(int ctx, int mb, int vx, int vy) {
    mem.ctx[ctx].mb[mb].fullfwd = {static_cast<int16_t>(vx), static_cast<int16_t>(vy)};
  }
};

TEST(mvcandp, slots_by_position_reference_type_and_range) {
  // 5 x 4 macroblocks; every neighbour of the current picture has a distinct vector, the
  // reference's co-located macroblocks another.
  struct tcase {
    const char* name;
    int mb;
    int reftype;
    std::array<int, 8> valid;
  };
  const tcase cases[] = {
      {"first macroblock, I reference", 1, 1, {1, 0, 0, 0, 0, 0, 0, 1}},
      {"first macroblock, P reference", 1, 2, {1, 0, 0, 0, 0, 1, 0, 1}},
      {"first row", 3, 1, {1, 1, 0, 0, 0, 0, 0, 1}},
      {"first column", 11, 2, {1, 0, 0, 1, 1, 1, 0, 1}},
      {"last column", 15, 1, {1, 1, 1, 1, 0, 0, 0, 1}},
      {"interior", 12, 2, {1, 1, 1, 1, 1, 1, 0, 1}},
  };
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    candbench b(5, 4);
    for (int mb = 1; mb <= 20; ++mb) {
      b.setv(1, mb, mb % 3 - 1, mb % 2);  // small: every candidate stays inside
      b.setv(2, mb, -(mb % 2), 1 - mb % 3);
    }
    b.mem.ctx[2].pictype = t.reftype;
    const int x = (t.mb - 1) % 5 * 16, y = (t.mb - 1) / 5 * 16;
    mvcands c;
    c.valid.fill(7);
    mvcandp(b.ep, b.mem, 1, 2, t.mb, x, y, c);
    // Slots of the table whose position stays inside the picture.
    const int src[8][2] = {{0, 0}, {1, t.mb - 1}, {1, t.mb - 6}, {1, t.mb - 5}, {1, t.mb - 4}, {2, t.mb}, {0, 0}, {0, 0}};
    for (int k = 0; k < 8; ++k) {
      int want = t.valid[k];
      if (want != 0 && src[k][0] != 0) {
        const mbinfo& n = b.mem.ctx[src[k][0]].mb[src[k][1]];
        const int px = x + n.fullfwd[0], py = y + n.fullfwd[1];
        if (px < 0 || px > 64 || py < 0 || py > 48) want = 0;
      }
      EXPECT_EQ(c.valid[k], want) << "slot " << k;
    }
    EXPECT_EQ(c.x[0], x);
    EXPECT_EQ(c.y[0], y);
    auto expect = [&](int k, int ctx, int mb) {
      if (c.valid[k] == 0) return;
      EXPECT_EQ(c.x[k], x + b.mem.ctx[ctx].mb[mb].fullfwd[0]) << "slot " << k;
      EXPECT_EQ(c.y[k], y + b.mem.ctx[ctx].mb[mb].fullfwd[1]) << "slot " << k;
    };
    expect(1, 1, t.mb - 1);
    expect(2, 1, t.mb - 6);
    expect(3, 1, t.mb - 5);
    expect(4, 1, t.mb - 4);
    expect(5, 2, t.mb);
    // The mean of the own position and slots 1, 3, 4, rounded half up.
    float sx = static_cast<float>(x), sy = static_cast<float>(y);
    int n = 1;
    for (int k : {1, 3, 4})
      if (c.valid[k] != 0) sx += static_cast<float>(c.x[k]), sy += static_cast<float>(c.y[k]), ++n;
    EXPECT_EQ(c.x[7], static_cast<int>(std::floor(sx / static_cast<float>(n) + 0.5f)));
    EXPECT_EQ(c.y[7], static_cast<int>(std::floor(sy / static_cast<float>(n) + 0.5f)));
  }
}

TEST(mvcandp, first_row_mean_rounds_half_up_and_outside_candidates_drop) {
  candbench b(6, 3);
  b.setv(1, 3, -3, 1);  // left of macroblock 4 at (48, 0)
  mvcands c;
  mvcandp(b.ep, b.mem, 1, 2, 4, 48, 0, c);
  EXPECT_EQ(c.valid[1], 1);
  EXPECT_EQ(c.x[7] - 48, -1);  // (0 + -3) / 2 = -1.5 -> -1
  EXPECT_EQ(c.y[7] - 0, 1);    // (0 + 1) / 2 = 0.5 -> 1

  // Candidates pointing outside the picture are dropped and left out of the mean.
  b.setv(1, 7, 0, 0);
  b.setv(1, 8, 0, -17);  // above of macroblock 14 at (16, 32): y = 15 stays inside
  b.setv(1, 9, 90, 0);   // above-right: x = 106 > 80 drops
  b.setv(1, 13, -17, 0); // left: x = -1 drops
  b.mem.ctx[2].pictype = 2;
  b.setv(2, 14, 0, 5);   // co-located: y = 37 > 32 drops
  mvcandp(b.ep, b.mem, 1, 2, 14, 16, 32, c);
  EXPECT_EQ(c.valid[1], 0);
  EXPECT_EQ(c.valid[2], 1);
  EXPECT_EQ(c.valid[3], 1);
  EXPECT_EQ(c.valid[4], 0);
  EXPECT_EQ(c.valid[5], 0);
  EXPECT_EQ(c.x[7], 16);
  EXPECT_EQ(c.y[7], 24);  // (32 + 15) / 2 = 23.5 -> 24
}

// A reference luma plane with its own frame size set for the kernels.
struct refplane {
  int w, h;
  std::vector<uint8_t> px;
  test::framesize fs;
  refplane(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height), fs(width, height) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  mvref ref() const { return {px.data(), w - 16, h - 16}; }
  // The block at (x, y) as the current macroblock.
  cblk16 block(int x, int y) const {
    cblk16 b;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) b.px[r * 16 + c] = px[static_cast<size_t>(y + r) * w + x + c];
    return b;
  }
};

// Cones on a lattice of period 32: every 16x16 block sees slopes in several directions, so the SAD
// against a shifted copy falls towards the true shift from every side (up to half the period).
void smooth(refplane& p) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const double dx = (x + 16) % 32 - 16, dy = (y + 16) % 32 - 16;
      p.at(x, y) = static_cast<uint8_t>(std::lround(250.0 - 7.0 * std::sqrt(dx * dx + dy * dy)));
    }
}

mvcands only0(int x, int y) {
  mvcands c;
  c.x[0] = c.x[7] = x;
  c.y[0] = c.y[7] = y;
  c.valid[0] = c.valid[7] = 1;
  return c;
}

TEST(mvtest, walks_to_known_full_pel_shifts) {
  const int saved = simdconf().level;
  refplane p(320, 256);
  smooth(p);
  struct shift {
    int dx, dy;
  };
  const shift shifts[] = {{0, 0}, {1, 0}, {0, -1}, {2, 2}, {-3, 1}, {7, -5}, {-6, 6}, {8, 3}, {-4, -7}};
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    for (const shift& s : shifts) {
      SCOPED_TRACE(test::lvl(level) + " shift " + std::to_string(s.dx) + "," + std::to_string(s.dy));
      const int x = 144, y = 112;
      const cblk16 cur = p.block(x + s.dx, y + s.dy);
      const mvcands c = only0(x, y);
      int32_t ox = -1, oy = -1;
      EXPECT_EQ(mvtest(p.ref(), 2, cur, c, ox, oy, mvthreshp), 0);
      EXPECT_EQ(ox - x, s.dx);
      EXPECT_EQ(oy - y, s.dy);
      ox = oy = -1;
      EXPECT_EQ(mvtestfast(p.ref(), 2, cur, c, ox, oy, mvthreshp), 0);
      EXPECT_EQ(ox - x, s.dx);
      EXPECT_EQ(oy - y, s.dy);
    }
  }
  setsimdlevel(saved);
}

TEST(mvtest, ties_keep_the_lowest_slot_and_the_centre) {
  // A flat reference: every position has the same SAD, above every threshold.
  refplane p(128, 96);
  std::fill(p.px.begin(), p.px.end(), uint8_t{100});
  cblk16 cur;
  std::fill(std::begin(cur.px), std::end(cur.px), uint8_t{50});
  mvcands c = only0(48, 32);
  for (int k : {1, 2, 3, 4, 5, 6}) c.x[k] = 16 + 4 * k, c.y[k] = 16 + k, c.valid[k] = 1;
  c.x[7] = 40, c.y[7] = 30;
  for (int type : {2, 3}) {
    int32_t ox = -1, oy = -1;
    EXPECT_EQ(mvtest(p.ref(), type, cur, c, ox, oy, type == 2 ? mvthreshp : mvthreshb), 12800);
    EXPECT_EQ(ox, 48);
    EXPECT_EQ(oy, 32);
    EXPECT_EQ(mvtestfast(p.ref(), type, cur, c, ox, oy, type == 2 ? mvthreshp : mvthreshb), 12800);
    EXPECT_EQ(ox, 48);
    EXPECT_EQ(oy, 32);
  }
}

TEST(mvtest, first_tests_by_picture_type) {
  // Slot 0 and slot 1 both match under both first thresholds; the picture type picks which one
  // is tested first and returned.
  refplane p(128, 96);
  std::fill(p.px.begin(), p.px.end(), uint8_t{100});
  cblk16 cur;
  std::fill(std::begin(cur.px), std::end(cur.px), uint8_t{100});
  mvcands c = only0(48, 32);
  c.x[1] = 32, c.y[1] = 32, c.valid[1] = 1;
  int32_t ox = 0, oy = 0;
  mvtest(p.ref(), 2, cur, c, ox, oy, mvthreshp);
  EXPECT_EQ(ox, 48);
  mvtest(p.ref(), 3, cur, c, ox, oy, mvthreshb);
  EXPECT_EQ(ox, 32);
}

TEST(mvtest, candidate_of_exactly_the_mean_threshold_stops_the_search) {
  // A block at P whose two top rows differ by d from the current block; the perfect match lies two
  // lines lower. SAD 256 (d = 8 on 32 samples) ends the search at P; 272 walks on to the match.
  struct tcase {
    int top, second;
    int32_t sad;
    int dy;
  };
  const tcase cases[] = {{108, 108, 256, 0}, {108, 109, 0, 2}};
  for (const tcase& t : cases) {
    refplane p(160, 128);
    std::fill(p.px.begin(), p.px.end(), uint8_t{0});
    const int px = 64, py = 48;
    for (int y = py; y < py + 18; ++y)
      for (int x = px; x < px + 16; ++x) p.at(x, y) = y == py ? t.top : y == py + 1 ? t.second : 100;
    cblk16 cur;
    std::fill(std::begin(cur.px), std::end(cur.px), uint8_t{100});
    mvcands c = only0(0, 0);
    c.x[3] = px, c.y[3] = py, c.valid[3] = 1;
    int32_t ox = -1, oy = -1;
    EXPECT_EQ(mvtest(p.ref(), 2, cur, c, ox, oy, mvthreshp), t.sad);
    EXPECT_EQ(ox, px);
    EXPECT_EQ(oy, py + t.dy);
  }
}

TEST(mvtest, walk_stops_once_beyond_the_horizontal_limit) {
  // A ramp that falls towards x = 260 from the own position x = 0: the large walk steps past 252
  // and stops there, then takes one small step; the fast walk stops one pixel past 252.
  refplane p(1024, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 1024; ++x) p.at(x, y) = static_cast<uint8_t>(x / 4);
  const cblk16 cur = p.block(260, 16);
  mvcands c = only0(0, 16);
  c.x[1] = 250, c.y[1] = 16, c.valid[1] = 1;
  c.x[7] = 125, c.y[7] = 16;
  int32_t ox = 0, oy = 0;
  mvtest(p.ref(), 2, cur, c, ox, oy, mvthreshp);
  EXPECT_EQ(ox, 255);
  mvtestfast(p.ref(), 2, cur, c, ox, oy, mvthreshp);
  EXPECT_EQ(ox, 253);
}

TEST(mvtest, walk_stops_once_beyond_the_vertical_limit) {
  refplane p(64, 1024);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 64; ++x) p.at(x, y) = static_cast<uint8_t>(y / 4);
  const cblk16 cur = p.block(16, 100);
  mvcands c = only0(16, 0);
  c.x[3] = 16, c.y[3] = 60, c.valid[3] = 1;
  int32_t ox = 0, oy = 0;
  mvtest(p.ref(), 2, cur, c, ox, oy, mvthreshp);
  EXPECT_EQ(oy, 65);
  mvtestfast(p.ref(), 2, cur, c, ox, oy, mvthreshp);
  EXPECT_EQ(oy, 63);
}

TEST(mvtest, border_blocks_read_nothing_outside_a_fenced_plane) {
  // Current blocks that match best far outside the picture, at every corner and edge: the walks
  // press against the border and must skip, not clamp, the points outside.
  const int saved = simdconf().level;
  test::fencedplane fp(64);
  test::framesize fs(test::fencedplane::stride, fp.lines());
  for (int y = 0; y < fp.lines(); ++y)
    for (int x = 0; x < test::fencedplane::width; ++x)
      fp.line(y)[x] = static_cast<uint8_t>(std::abs(x - 2048) / 16 + std::abs(y - 32) * 2);
  const mvref ref{fp.base(), test::fencedplane::width - 16, fp.lines() - 16};
  cblk16 cur;
  std::fill(std::begin(cur.px), std::end(cur.px), uint8_t{255});
  const int xs[] = {0, 8, 2040, test::fencedplane::width - 24, test::fencedplane::width - 16};
  const int ys[] = {0, 3, 24, fp.lines() - 16};
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    for (int x : xs)
      for (int y : ys) {
        mvcands c = only0(x, y);
        int32_t ox = -1, oy = -1;
        mvtest(ref, 2, cur, c, ox, oy, mvthreshp);
        EXPECT_TRUE(ox >= 0 && ox <= ref.maxx && oy >= 0 && oy <= ref.maxy);
        mvtestfast(ref, 3, cur, c, ox, oy, mvthreshb);
        EXPECT_TRUE(ox >= 0 && ox <= ref.maxx && oy >= 0 && oy <= ref.maxy);
      }
  }
  setsimdlevel(saved);
}

}  // namespace
}  // namespace ostrel
