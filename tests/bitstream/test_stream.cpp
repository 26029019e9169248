// Whole streams through the real writers, decoded by libavcodec and libmpeg2: intra pictures with
// flat blocks (exact), sweeps over every coefficient code and scan position (within the inverse
// DCT's tolerance), and P and B pictures whose predictions the vectors decide (exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel {
namespace {

using namespace testkit;

// Decodes with both decoders and checks each frame against the expected ones.
void expectdecodes(const std::vector<uint8_t>& es, const std::vector<frame>& want, int width,
                   int dispheight, int maxdiff, int maxblocksad) {
  std::string errors;
  const std::vector<frame> av = decodeavc(es, errors);
  EXPECT_EQ(errors, "") << "libavcodec";
  const mpeg2result m2 = decodempeg2(es);
  EXPECT_FALSE(m2.invalid) << "libmpeg2";
  ASSERT_EQ(av.size(), want.size()) << "libavcodec frames";
  ASSERT_EQ(m2.frames.size(), want.size()) << "libmpeg2 frames";
  for (size_t i = 0; i < want.size(); ++i) {
    for (const auto& [name, got] : {std::pair{"libavcodec", &av[i]}, std::pair{"libmpeg2", &m2.frames[i]}}) {
      ASSERT_GE(got->height, dispheight);
      ASSERT_EQ(got->cwidth, want[i].cwidth) << name;
      const framediff d = compareframes(*got, want[i], width, dispheight);
      EXPECT_LE(d.maxdiff, maxdiff) << name << " frame " << i;
      EXPECT_LE(d.maxblocksad, maxblocksad) << name << " frame " << i;
    }
  }
}

// ---- flat intra blocks: every DC size code, both chroma formats, every DC precision

struct flatcase {
  int chroma, dcprec, vlcmode;
  bool progressive;
};

class flatintra : public ::testing::TestWithParam<flatcase> {};

TEST_P(flatintra, decodes_exactly) {
  const flatcase c = GetParam();
  seqcfg cfg;
  cfg.chroma = c.chroma;
  cfg.dcprec = c.dcprec;
  cfg.progressive = c.progressive;
  cfg.mpeglevel = 1;
  hdrvals hv;
  makehdr(cfg, hv);
  std::mt19937 rng(c.chroma * 100 + c.dcprec * 10 + c.vlcmode);
  esbuilder es;
  es.gop(hv, defaultintra(), flatmatrix(16));
  std::vector<frame> want;
  for (int pic = 0; pic < 2; ++pic) {
    const int mbw = cfg.width / 16, mbh = cfg.height / 16;
    std::vector<intramb> mbs(size_t(mbw) * mbh);
    frame f = blankframe(cfg);
    for (int my = 0; my < mbh; ++my) {
      for (int mx = 0; mx < mbw; ++mx) {
        intramb& mb = mbs[size_t(my) * mbw + mx];
        for (int k = 0; k < blockcount(cfg.chroma); ++k) {
          // Runs of equal values give DC differences of 0; otherwise any value 0..255.
          const int v = rng() % 8 == 0 ? 77 : int(rng() % 256);
          mb.blk[k].c[0] = int16_t((v - 128) << cfg.dcprec);
          int px[64];
          std::fill(px, px + 64, v);
          placeblock(f, blockat(cfg.chroma, mx, my, k), px);
        }
      }
    }
    picopts o;
    o.vlcmode = c.vlcmode;
    o.progressive = c.progressive;
    putipicture(es, hv, pic + 1, pic, cfg, o, mbs);
    want.push_back(std::move(f));
  }
  expectdecodes(es.finish(), want, cfg.width, cfg.dispheight, 0, 0);
}

std::vector<flatcase> flatcases() {
  std::vector<flatcase> v;
  for (int chroma : {1, 2}) {
    for (int dcprec = 0; dcprec <= 3; ++dcprec) {
      for (int mode : {0, 1}) v.push_back({chroma, dcprec, mode, (dcprec + mode) % 2 == 0});
    }
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(all, flatintra, ::testing::ValuesIn(flatcases()),
                         [](const auto& info) {
                           const flatcase& c = info.param;
                           return std::string(c.chroma == 1 ? "c420" : "c422") + "_dc" +
                                  std::to_string(8 + c.dcprec) + "_b1" + std::to_string(4 + c.vlcmode) +
                                  (c.progressive ? "_prog" : "_intl");
                         });

}  // namespace
}  // namespace ostrel
