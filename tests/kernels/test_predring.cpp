// Prediction rings: every level against the plainly written predictions and the reference form,
// the same results as hpring, predictions equal to motion compensation's where the two agree by
// construction, exactly the 2304 bytes of the buffer written, and no read outside a fenced plane.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/hpring.h"
#include "kernels/mc.h"
#include "kernels/predring.h"
#include "tests/kernels/kerneltest.h"
#include "tests/kernels/ringtest.h"

namespace ostrel {
namespace {

using test::abuf;
using test::pattern;

// The buffer block of result k and back.
int blockof(int k) { return k == 8 ? 0 : k + 1; }

// A prediction buffer with 64 guard bytes on each side.
struct alignas(16) guarded {
  // Guard bytes around the buffer show any write outside its 2304 bytes.
  uint8_t before[64];
  hpredbuf buf;
  uint8_t after[64];
};

// For each result k, block blockof(k) must hold the lowered ring prediction of every sample, and
// out[k] must equal that block's SAD against cur. Result 8 is stored in block 0, and result k in
// block k + 1.
void checkbuffer(const hpredbuf& buf, const uint8_t* pic, int stride, int x, int y, const cblk16& cur,
                 const int32_t* out) {
  for (int k = 0; k < 9; ++k) {
    const uint8_t* blk = buf.blk[blockof(k)].px;
    int bad = 0, sad = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        bad += blk[16 * r + c] != test::ringpred(pic, stride, x, y, true, k, r, c);
        sad += std::abs(blk[16 * r + c] - cur.px[16 * r + c]);
      }
    EXPECT_EQ(bad, 0) << "block " << blockof(k);
    EXPECT_EQ(sad, out[k]) << "block " << blockof(k);
  }
}

// The level 0 full ring gives the nine SADs. Each predring level must return the same SADs, store
// matching blocks, and leave the guards unchanged.
TEST(predring, every_level_stores_the_nine_predictions_and_matches_hpring) {
  constexpr int W = 64, H = 48;
  std::mt19937 g(31);
  abuf<uint8_t> plane(W * H + 16);
  cblk16 cur;
  hpwork work;
  guarded gb;
  for (pattern pat : test::patterns) {
    for (int off = 0; off < 16; ++off) {
      test::fill(plane.data(), plane.size(), g, pat);
      test::fill(cur.px, 256, g, pat);
      const uint8_t* pic = plane.data() + off;
      // The top-left and bottom-right positions leave a one-sample margin for the window. The
      // third position's x moves with off.
      for (auto [x, y] : {std::pair{1, 1}, {W - 17, H - 17}, {20 + off, 9}}) {
        std::array<int32_t, 9> ring;
        // The window's origin is one sample above and to the left of the block.
        hpring_table(0).ring[0](pic, x - 1, y - 1, W, &cur, ring.data(), &work);
        for (int level : test::runlevels()) {
          SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " offset " + std::to_string(off) +
                       " " + test::patname(pat) + " " + test::lvl(level));
          // The whole struct is filled with random bytes, so stale contents left by an earlier run
          // cannot match. The snapshot keeps the guard bytes for comparison.
          test::fill(reinterpret_cast<uint8_t*>(&gb), sizeof gb, g, pattern::random);
          const guarded before = gb;
          std::array<int32_t, 9> out;
          // -7 marks any entry the ring leaves unwritten.
          out.fill(-7);
          predring_table(level).ring(pic, x - 1, y - 1, W, &cur, out.data(), &gb.buf, &work);
          EXPECT_EQ(out, ring);
          checkbuffer(gb.buf, pic, W, x, y, cur, out.data());
          EXPECT_EQ(std::memcmp(gb.before, before.before, 64), 0) << "bytes before the buffer";
          EXPECT_EQ(std::memcmp(gb.after, before.after, 64), 0) << "bytes after the buffer";
        }
      }
    }
  }
}

TEST(predring, full_and_half_sample_blocks_equal_motion_compensation) {
  constexpr int W = 64, H = 48;
  // The compact mc forms read with the stride taken from this frame width.
  test::framesize fs(W, H);
  std::mt19937 g(32);
  abuf<uint8_t> plane(W * H);
  test::fill(plane.data(), plane.size(), g, pattern::random);
  cblk16 cur, mc;
  test::fill(cur.px, 256, g, pattern::random);
  hpwork work;
  hpredbuf buf;
  std::array<int32_t, 9> out;
  const int x = 21, y = 13;
  // Block, kernel, source position.
  struct same {
    int blk;
    int mode;
    int sx, sy;
  };
  // Block 0 is the full-sample block at (x, y). Blocks 4 and 5 are the horizontal half-samples
  // with sources at x - 1 and x, and blocks 2 and 7 the vertical ones with sources at y - 1 and y.
  const same cases[] = {{0, mc_copy, x, y},     {4, mc_h, x - 1, y}, {5, mc_h, x, y},
                        {2, mc_v, x, y - 1},   {7, mc_v, x, y}};
  for (int level : test::runlevels()) {
    predring_table(level).ring(plane.data(), x - 1, y - 1, W, &cur, out.data(), &buf, &work);
    for (const same& s : cases) {
      mc_table(level).blk16[s.mode](plane.data(), s.sx, s.sy, &mc);
      EXPECT_EQ(std::memcmp(buf.blk[s.blk].px, mc.px, 256), 0) << "block " << s.blk << " " << test::lvl(level);
    }
  }
}

TEST(predring, diagonal_rounding_of_the_lowered_form) {
  // Window line 0 of u and line 1 of d: the first row of the upper-left block is the diagonal of
  // horizontal samples u over d.
  struct diagcase {
    int u, d, want;
  };
  // For 4 over 3 the rounded four-sample mean would be (14 + 2) / 4 = 4, but the lowered form
  // gives 3. For 1 over 0, 4 / 4 = 1 becomes 0.
  const diagcase cases[] = {{4, 3, 3}, {0, 3, 2}, {1, 3, 2}, {0, 0, 0}, {255, 255, 255}, {1, 0, 0}};
  constexpr int S = 32;
  abuf<uint8_t> plane(S * 32);
  // cur only feeds the SADs, which this test does not check.
  cblk16 cur{};
  hpwork work;
  hpredbuf buf;
  std::array<int32_t, 9> out;
  for (const diagcase& k : cases) {
    for (int y = 0; y < 32; ++y) std::memset(plane.data() + y * S, y % 2 == 0 ? k.u : k.d, S);
    for (int level : test::runlevels()) {
      // The window starts at (2, 2), and pixel 0 of block 1 is the first row's upper-left
      // diagonal.
      predring_table(level).ring(plane.data(), 2, 2, S, &cur, out.data(), &buf, &work);
      EXPECT_EQ(buf.blk[1].px[0], k.want) << k.u << " over " << k.d << " " << test::lvl(level);
    }
  }
}

TEST(predring, reads_nothing_outside_a_fenced_picture) {
  constexpr int W = test::fencedplane::width, S = test::fencedplane::stride, H = 20;
  test::fencedplane plane(H);
  std::mt19937 g(33);
  // The extremes pattern fills the picture for the border reads.
  plane.fill(g, pattern::extremes);
  cblk16 cur;
  test::fill(cur.px, 256, g, pattern::random);
  hpwork work;
  hpredbuf ref, buf;
  std::array<int32_t, 9> rout, out;
  // These four positions are the corners at which the window just fits, one sample in from each
  // edge.
  for (auto [x, y] : {std::pair{1, 1}, {W - 17, H - 17}, {1, H - 17}, {W - 17, 1}}) {
    // The level 0 result is first checked against the plain predictions. Every level must then
    // match its SADs and all bytes of its buffer.
    predring_table(0).ring(plane.base(), x - 1, y - 1, S, &cur, rout.data(), &ref, &work);
    checkbuffer(ref, plane.base(), S, x, y, cur, rout.data());
    for (int level : test::runlevels()) {
      predring_table(level).ring(plane.base(), x - 1, y - 1, S, &cur, out.data(), &buf, &work);
      EXPECT_EQ(out, rout) << test::lvl(level);
      EXPECT_EQ(std::memcmp(&buf, &ref, sizeof buf), 0) << test::lvl(level);
    }
  }
}

TEST(predring, named_forms_are_the_forms_of_their_levels) {
  for (int level : test::runlevels()) {
    if (level == 0) continue;
    // Level 1 maps to the MMX form and level 2 to hpringpred. From level 5 the AVX2 form is used
    // when the processor has AVX2, and otherwise the SSE3 form.
    const hpringpredfn want = level == 1   ? hpringpredmmx
                              : level == 2 ? hpringpred
                              : level >= 5 && cpuhasavx2() ? hpringpredavx2
                                                           : hpringpredsse3;
    EXPECT_EQ(predring_table(level).ring, want) << test::lvl(level);
  }
}

}  // namespace
}  // namespace ostrel
