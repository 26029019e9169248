// P macroblock coding: an unrelated reference makes intra macroblocks, a static one inter
// macroblocks without coefficients that reconstruct to the reference exactly; what the decision
// leaves in the record; the same levels and reconstruction at every level.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "encoder/ipcoding/pmbcode.h"
#include "encoder/ipcoding/pmcomp.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using ipkit::ipbench;
using ipkit::ipcase;

// Codes P picture slot 2 from reference slot 1. The source comes from ring slot 2, and the
// reconstruction goes to reference slot 2.
struct pmbbench {
  ipbench b;
  explicit pmbbench(const ipcase& c) : b(c) {}
  // Describes a P picture (type 2) whose forward reference is slot 1.
  picjob job() const {
    picjob j = b.job(2, 4.0f);
    j.pictype = 2;
    j.fwdslot = 1;
    return j;
  }
  std::size_t planebytes(int p) const {
    return static_cast<std::size_t>(p == 0 ? b.ep.lumasize : b.ep.chromasize);
  }
  uint8_t* ref(int p) { return b.mem.pic(b.mem.refpics.off(1, p)); }
  uint8_t* rec(int p) { return b.mem.pic(b.mem.refpics.off(2, p)); }
  uint8_t* src(int p) {
    const auto& r = b.mem.ring;
    return b.mem.pic(static_cast<std::size_t>(p == 0 ? r.yoff[2] : p == 1 ? r.uoff[2] : r.voff[2]));
  }
  // Codes every macroblock with zero vectors; the levels of all macroblocks, back to back.
  std::vector<coefblk> codeall(bool best, int q, int dct) {
    picctx& ctx = b.mem.ctx[2];
    for (int k = 1; k <= b.ep.mbcount; ++k) {
      ctx.mb[k].mv = {0, 0, 0, 0};
      ctx.mb[k].dcttype = static_cast<uint8_t>(dct);
    }
    // Builds the prediction and residual from the zero vectors just set. This must run before the
    // per-macroblock coding below, which reads them.
    pmcomp(b.env, job());
    std::vector<coefblk> out;
    const bool c422 = b.ef.chroma422;
    for (int k = 1; k <= b.ep.mbcount; ++k) {
      // Macroblock numbers start at 1. For example, with 45 columns, k = 47 gives x = 16, y = 16.
      const int x = (k - 1) % b.ep.mbcols * 16, y = (k - 1) / b.ep.mbcols * 16;
      blockbuf blocks{};
      // The dead-zone pair is reset before each macroblock, so every macroblock starts from the
      // same values.
      ctx.dzintra = 1;
      ctx.dzinter = 2;
      (best ? pmbbest : pmbnormal)(b.env, job(), x, y, x / 2, c422 ? y : y / 2, k, q, blocks);
      // Keeps 6 blocks per macroblock in 4:2:0 and 8 in 4:2:2.
      out.insert(out.end(), blocks.begin(), blocks.begin() + (c422 ? 8 : 6));
    }
    return out;
  }
};

TEST(pmbcode, static_reference_codes_nothing_and_reconstructs_it_exactly) {
  for (int chroma : {1, 2})
    for (bool best : {false, true}) {
      SCOPED_TRACE("chroma " + std::to_string(chroma) + (best ? " best" : " normal"));
      ipcase c;
      c.chroma = chroma;
      pmbbench pb(c);
      const auto f = ipkit::moving(c.width, c.height, chroma == 2 ? 422 : 420, 1);
      ASSERT_EQ(f.size(), 1u);
      pb.b.load(2, f[0]);
      // With the reference equal to the source, the zero-vector prediction is exact and the
      // residual is zero everywhere.
      for (int p = 0; p < 3; ++p) std::memcpy(pb.ref(p), pb.src(p), pb.planebytes(p));
      pb.codeall(best, 6, 0);
      for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
        const mbinfo& m = pb.b.mem.ctx[2].mb[k];
        // Mode 3 is the inter macroblock with no coded blocks, so both block patterns must be 0.
        ASSERT_EQ(m.mode, 3) << k;
        EXPECT_FALSE(m.intra);
        EXPECT_EQ(m.cbp, 0);
        EXPECT_EQ(m.cbpext, 0);
      }
      // Without coefficients, the reconstruction must be a byte-for-byte copy of the reference.
      for (int p = 0; p < 3; ++p) EXPECT_EQ(std::memcmp(pb.rec(p), pb.ref(p), pb.planebytes(p)), 0) << p;
    }
}

TEST(pmbcode, unrelated_reference_gives_intra_macroblocks) {
  for (int chroma : {1, 2})
    for (bool best : {false, true})
      for (int dct : {0, 1}) {
        SCOPED_TRACE("chroma " + std::to_string(chroma) + (best ? " best" : " normal") + " dct " + std::to_string(dct));
        ipcase c;
        c.chroma = chroma;
        pmbbench pb(c);
        const auto f = ipkit::moving(c.width, c.height, chroma == 2 ? 422 : 420, 1);
        ASSERT_EQ(f.size(), 1u);
        pb.b.load(2, f[0]);
        // The source turned upside down and mirrored: content of the same kind, nowhere aligned.
        for (int p = 0; p < 3; ++p) {
          const std::size_t n = pb.planebytes(p);
          // Reversing each plane flips it both vertically and horizontally.
          for (std::size_t i = 0; i < n; ++i) pb.ref(p)[i] = pb.src(p)[n - 1 - i];
        }
        pb.codeall(best, 8, dct);
        int intra = 0;
        for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
          const mbinfo& m = pb.b.mem.ctx[2].mb[k];
          // Only macroblocks the decision made intra (mode 1) are checked. They code every block:
          // `cbp` is 63, and `cbpext` is 3 for the two extra 4:2:2 chroma blocks.
          if (m.mode != 1) continue;
          ++intra;
          EXPECT_TRUE(m.intra);
          EXPECT_EQ(m.cbp, 63);
          EXPECT_EQ(m.cbpext, chroma == 2 ? 3 : 0);
        }
        // More than 90% of macroblocks must come out intra.
        EXPECT_GT(intra, pb.b.ep.mbcount * 9 / 10);
        // The intra reconstruction is near the source, not the noise.
        EXPECT_GT(ipkit::lumapsnr(pb.b.recon(2), pb.b.source(2)), 30.0);
      }
}

TEST(pmbcode, inter_macroblocks_reconstruct_prediction_plus_residual) {
  // A reference near the source (the source with a mild offset): inter macroblocks with
  // coefficients, reconstructed close to the source.
  ipcase c;
  pmbbench pb(c);
  const auto f = ipkit::moving(c.width, c.height, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  pb.b.load(2, f[0]);
  for (int p = 0; p < 3; ++p)
    for (std::size_t i = 0; i < pb.planebytes(p); ++i)
      pb.ref(p)[i] = static_cast<uint8_t>(std::clamp(pb.src(p)[i] + ((i / 7) % 5 == 0 ? 12 : -3), 0, 255));
  pb.codeall(false, 3, 0);
  int coded = 0;
  // Counts mode 2, the inter macroblocks that carry coefficients.
  for (int k = 1; k <= pb.b.ep.mbcount; ++k) coded += pb.b.mem.ctx[2].mb[k].mode == 2;
  EXPECT_GT(coded, pb.b.ep.mbcount / 2);
  EXPECT_GT(ipkit::lumapsnr(pb.b.recon(2), pb.b.source(2)), 35.0);
}

TEST(pmbcode, same_levels_and_reconstruction_at_every_level) {
  const int saved = simdconf().level;
  for (int chroma : {1, 2})
    for (bool best : {false, true})
      for (int dct : {0, 1}) {
        ipcase c;
        // At 96×64 the picture has 6×4 = 24 macroblocks, which keeps the loop over all levels
        // short.
        c.width = 96;
        c.height = 64;
        c.chroma = chroma;
        pmbbench pb(c);
        const auto f = ipkit::moving(c.width, c.height, chroma == 2 ? 422 : 420, 1);
        ASSERT_EQ(f.size(), 1u);
        pb.b.load(2, f[0]);
        std::mt19937 g(9);
        // A reference that half the macroblocks should predict from and half should not.
        for (int p = 0; p < 3; ++p)
          for (std::size_t i = 0; i < pb.planebytes(p); ++i)
            pb.ref(p)[i] = (i / 40) % 2 ? static_cast<uint8_t>(g()) : static_cast<uint8_t>(std::clamp(pb.src(p)[i] + int(g() % 9) - 4, 0, 255));
        std::vector<coefblk> want;
        std::vector<uint8_t> wantrec;
        std::vector<mbinfo> wantmb;
        for (int level : test::runlevels()) {
          SCOPED_TRACE("chroma " + std::to_string(chroma) + (best ? " best" : " normal") + " dct " +
                       std::to_string(dct) + " level " + std::to_string(level));
          setsimdlevel(level);
          const std::vector<coefblk> got = pb.codeall(best, 5, dct);
          std::vector<uint8_t> rec;
          for (int p = 0; p < 3; ++p) rec.insert(rec.end(), pb.rec(p), pb.rec(p) + pb.planebytes(p));
          // The first level run becomes the baseline that every later level must match.
          if (want.empty()) {
            want = got;
            wantrec = rec;
            wantmb = pb.b.mem.ctx[2].mb;
            continue;
          }
          // The levels are compared as raw bytes, block by block, in macroblock order.
          EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(coefblk)), 0);
          EXPECT_EQ(rec, wantrec);
          for (int k = 1; k <= pb.b.ep.mbcount; ++k) {
            // The mode decision and block pattern must not depend on the SIMD level either.
            EXPECT_EQ(pb.b.mem.ctx[2].mb[k].mode, wantmb[k].mode) << k;
            EXPECT_EQ(pb.b.mem.ctx[2].mb[k].cbp, wantmb[k].cbp) << k;
          }
        }
      }
  setsimdlevel(saved);
}

TEST(pmbcode, intra_bias_factors) {
  // Row 0 is 1.0 for classes 1 to 6. Row 1 holds the larger values checked here, and exact
  // equality holds because the same float literals are compared.
  for (int cls = 1; cls <= 6; ++cls) EXPECT_EQ(pmbfactor[0][cls], 1.0f);
  EXPECT_EQ(pmbfactor[1][3], 1.2f);
  EXPECT_EQ(pmbfactor[1][4], 1.18f);
  EXPECT_EQ(pmbfactor[1][6], 1.1f);
}

}  // namespace
}  // namespace ostrel
