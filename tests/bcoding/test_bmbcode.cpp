// The four B macroblock coders: the trial rule as a table, and each coder's decisions on
// fixtures whose right answer is plain (flat source against a poor prediction, or a perfect
// prediction of a detailed source).
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/bcoding/bmbcode.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using bkit::bbench;

TEST(BIntraWins, TrialRule) {
  struct tcase {
    int32_t bi, bn;
    float f;
    int32_t si, sn;
    bool intra;
  };
  const tcase cases[] = {
      {10, 10, bintrabiasnormal, 5, 5, true},     // equal bits and SADs: intra
      {11, 10, bintrabiasnormal, 5, 5, false},    // one bit more for intra
      {10, 10, bintrabiasnormal, 6, 5, false},    // intra SAD one above
      {9, 10, bintrabiasnormal, 4, 5, true},
      {105, 100, bintrabiasbest, 5, 5, false},    // 100 x 1.05 is 104.99999 in single precision
      {21, 20, bintrabiasbest, 5, 5, true},       // 20 x 1.05 rounds to 21.0
      {1, 100, bintrabiasbest, 7, 6, false},      // the SAD decides whatever the bits
  };
  for (const tcase& c : cases)
    EXPECT_EQ(bintrawins(c.bi, c.bn, c.f, c.si, c.sn), c.intra) << c.bi << " " << c.bn << " " << c.si << " " << c.sn;
}

TEST(BmbCoderFor, ByProfileAndPass) {
  struct tcase {
    int profile, passno;
    bmbcoder want;
  };
  const tcase cases[] = {{1, 1, bmbfast}, {1, 2, bmbfast}, {2, 1, bmbnormal}, {3, 1, bmbnormal},
                         {2, 2, bmbpass2}, {3, 2, bmbpass2}, {4, 1, bmbbest}, {4, 2, bmbbest}};
  for (const tcase& c : cases) EXPECT_EQ(bmbcoderfor(c.profile, c.passno), c.want) << c.profile << c.passno;
}

// A bench whose B picture has the given source and prediction in every plane; the residual is
// their difference, as the B prediction leaves it.
struct codebench : bbench {
  codebench(int chroma, bool psnr, const bkit::planefn& src, const bkit::planefn& pred)
      : bbench(makecase(chroma, psnr)) {
    for (int c = 0; c < 3; ++c) {
      setsrc(c, src);
      const int w = planewidth(c), h = planeheight(c);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * w + x;
          predplane(c)[i] = static_cast<uint8_t>(pred(x, y));
          resplane(c)[i] = static_cast<int16_t>(srcplane(c)[i] - predplane(c)[i]);
        }
    }
    // A reconstruction plane the coders must not touch unless asked.
    std::memset(refplane(bkit::bslot, 0), 0xA5, static_cast<std::size_t>(ep.lumasize));
  }
  static ipkit::ipcase makecase(int chroma, bool psnr) {
    ipkit::ipcase c;
    c.width = 64;
    c.height = 48;
    c.chroma = chroma;
    c.psnr = psnr;
    return c;
  }
  // Codes macroblock n at q with `coder`, the record's dct_type d.
  void code(bmbcoder coder, int n, int q, int d, blockbuf& blocks) {
    const int x = (n - 1) % ep.mbcols * 16, y = (n - 1) / ep.mbcols * 16;
    mb(n).dcttype = static_cast<uint8_t>(d);
    coder(env, bjob(), x, y, x / 2, ef.chroma422 ? y : y / 2, n, q, blocks);
  }
};

const auto flat = [](int, int) { return 128; };
const auto detail = [](int x, int y) { return bkit::noise(40, x, y); };

// A flat source against a noisy prediction: intra wins the trials. A perfect prediction of a
// noisy source: inter wins, with nothing coded.
TEST(BmbCoders, TrialsChooseTheObviousKind) {
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    for (int chroma : {1, 2}) {
      for (bmbcoder coder : {bmbnormal, bmbbest}) {
        for (int d : {0, 1}) {
          SCOPED_TRACE(test::lvl(level) + " chroma " + std::to_string(chroma) + " dct " + std::to_string(d));
          {
            codebench cb(chroma, false, flat, detail);
            blockbuf blocks{};
            cb.code(coder, 6, 4, d, blocks);
            const mbinfo& m = cb.mb(6);
            EXPECT_TRUE(m.intra);
            EXPECT_EQ(m.mode, 1);
            EXPECT_EQ(m.cbp, 63);
            EXPECT_EQ(m.cbpext, chroma == 2 ? 3 : 0);
            // Intra levels of a flat 128 block: DC 0 relative to mid-grey, no AC.
            for (int b = 0; b < 6; ++b)
              for (int16_t v : blocks[b].c) EXPECT_EQ(v, 0);
          }
          {
            codebench cb(chroma, false, detail, detail);
            blockbuf blocks{};
            blocks[6].c[0] = blocks[11].c[0] = 77;  // beyond 4:2:0's blocks: untouched
            cb.code(coder, 6, 4, d, blocks);
            const mbinfo& m = cb.mb(6);
            EXPECT_FALSE(m.intra);
            EXPECT_EQ(m.mode, 3);
            EXPECT_EQ(m.cbp, 0);
            EXPECT_EQ(m.cbpext, 0);
            EXPECT_EQ(blocks[11].c[0], 77);
            if (chroma == 1) {
              EXPECT_EQ(blocks[6].c[0], 77);
            }
          }
        }
      }
    }
  }
}

TEST(BmbFast, NeverIntraAndCodesTheResidual) {
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    SCOPED_TRACE(test::lvl(level));
    codebench cb(1, false, flat, detail);
    cb.mb(6).mode = 1;  // what a database may hold: cleared at entry
    cb.mb(6).intra = true;
    blockbuf blocks{};
    cb.code(bmbfast, 6, 4, 0, blocks);
    const mbinfo& m = cb.mb(6);
    EXPECT_FALSE(m.intra);
    EXPECT_EQ(m.mode, 2);
    EXPECT_NE(m.cbp, 0);
  }
}

// With PSNR logging in the final encode the luma reconstruction is written; a perfect prediction
// reconstructs to the prediction itself. Without it the plane is left alone.
TEST(BmbCoders, LumaReconstructionOnlyWhenAsked) {
  for (bmbcoder coder : {bmbfast, bmbnormal, bmbbest, bmbpass2}) {
    for (bool psnr : {false, true}) {
      codebench cb(1, psnr, detail, detail);
      blockbuf blocks{};
      cb.code(coder, 6, 4, 1, blocks);
      const uint8_t* r = cb.refplane(bkit::bslot, 0);
      const int x0 = 16, y0 = 16;
      int wrong = 0;
      for (int y = 0; y < cb.ep.height; ++y)
        for (int x = 0; x < cb.ep.width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * cb.ep.width + x;
          const bool inmb = x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16;
          const int want = psnr && inmb ? cb.predplane(0)[i] : 0xA5;
          wrong += r[i] != want;
        }
      EXPECT_EQ(wrong, 0) << psnr;
    }
  }
}

// bmbpass2 follows the coding mode read back from the database, not the content.
TEST(BmbPass2, FollowsTheDatabaseMode) {
  for (int chroma : {1, 2}) {
    {
      codebench cb(chroma, false, detail, detail);  // inter would code nothing
      cb.mb(6).mode = 1;
      cb.mb(6).intra = false;  // left as read back
      blockbuf blocks{};
      cb.code(bmbpass2, 6, 4, 0, blocks);
      const mbinfo& m = cb.mb(6);
      EXPECT_EQ(m.mode, 1);
      EXPECT_FALSE(m.intra);
      EXPECT_EQ(m.cbp, 63);
      EXPECT_EQ(m.cbpext, chroma == 2 ? 3 : 0);
      int nonzero = 0;
      for (int b = 0; b < 4; ++b)
        for (int16_t v : blocks[b].c) nonzero += v != 0;
      EXPECT_GT(nonzero, 0);  // intra levels of the noisy source
    }
    for (int mode : {0, 2, 3}) {
      codebench cb(chroma, false, flat, detail);  // a trial would choose intra
      cb.mb(6).mode = static_cast<uint8_t>(mode);
      cb.mb(6).intra = true;
      blockbuf blocks{};
      cb.code(bmbpass2, 6, 4, 0, blocks);
      EXPECT_EQ(cb.mb(6).mode, 2);
      EXPECT_TRUE(cb.mb(6).intra);
    }
  }
}

}  // namespace
}  // namespace ostrel
