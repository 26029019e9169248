// The B-picture coder: I B B I groups coded by the I and B coders, decoded by libavcodec and
// libmpeg2 in display order; the B pictures decode to the encoder's reconstruction; the
// macroblock type and skip rules as tables; the size limit from the kept anchor sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "encoder/bcoding/codebpic.h"
#include "encoder/bitstream/vlctabs.h"
#include "encoder/ipcoding/codeipic.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

TEST(BMbType, Table) {
  struct tcase {
    int mode;
    bool coded;
    int q, lastq;
    bool fwd, bwd;
    int type;
  };
  const tcase cases[] = {
      {1, true, 5, 5, true, true, 1},     // intra: directions play no part
      {1, true, 6, 5, false, false, 17},  // intra with a new quantiser
      {2, true, 5, 5, true, false, 10},
      {2, true, 6, 5, false, true, 22},
      {2, true, 5, 5, true, true, 14},
      {2, true, 6, 5, true, true, 30},
      {3, false, 6, 5, true, false, 8},   // nothing coded: no quantiser sent
      {3, false, 5, 5, false, true, 4},
      {3, false, 5, 5, true, true, 12},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(bmbtype(c.mode, c.coded, c.q, c.lastq, c.fwd, c.bwd), c.type) << c.mode << c.coded << c.q;
}

TEST(BSkip, Table) {
  mbinfo prev;
  prev.fwd = true, prev.bwd = true, prev.bidir = true;
  prev.mv = {3, -2, 5, 1};
  struct tcase {
    const char* what;
    int type;
    bool previntra;
    int x;
    bool fwd, bwd, bidir;
    std::array<int16_t, 4> mv;
    bool skip;
  };
  const int w = 96;
  const tcase cases[] = {
      {"same directions and vectors", 12, false, 32, true, true, true, {3, -2, 5, 1}, true},
      {"coded", 14, false, 32, true, true, true, {3, -2, 5, 1}, false},
      {"intra", 1, false, 32, false, false, false, {3, -2, 5, 1}, false},
      {"row start", 12, false, 0, true, true, true, {3, -2, 5, 1}, false},
      {"row end", 12, false, w - 16, true, true, true, {3, -2, 5, 1}, false},
      {"after intra", 12, true, 32, true, true, true, {3, -2, 5, 1}, false},
      {"other direction", 8, false, 32, true, false, false, {3, -2, 5, 1}, false},
      {"other forward vector", 12, false, 32, true, true, true, {3, -1, 5, 1}, false},
      {"other backward vector", 12, false, 32, true, true, true, {3, -2, 4, 1}, false},
  };
  for (const tcase& c : cases) {
    mbinfo cur;
    cur.fwd = c.fwd, cur.bwd = c.bwd, cur.bidir = c.bidir, cur.mv = c.mv;
    EXPECT_EQ(bskip(cur, c.type, prev, c.previntra, c.x, w), c.skip) << c.what;
  }
  // An unused direction's vector plays no part.
  mbinfo p2, c2;
  p2.fwd = c2.fwd = true;
  p2.mv = {1, 1, 9, 9};
  c2.mv = {1, 1, -7, 0};
  EXPECT_TRUE(bskip(c2, 8, p2, false, 32, w));
}

TEST(BLimit, FromTheKeptAnchorSizes) {
  ipkit::ipcase c;
  c.width = 64;
  c.height = 48;
  bkit::bbench bb(c);
  bb.ep.vbvbytes = 100000;
  bb.ef.novbv = false;
  anchorsizes a;
  a.bytes[1] = 30000;
  a.bytes[3] = 20000;
  bb.mem.ctx[1].sizebytes = 99999;  // what a slot holds has no say
  EXPECT_EQ(blimit(bb.env, bb.bjob(), a), 50000);
  picjob j = bb.bjob();
  j.fwdslot = bb.ep.ctxslots;  // the previous GOP's last anchor, kept in the spare slot
  a.bytes[static_cast<std::size_t>(bb.ep.ctxslots)] = 70000;
  EXPECT_EQ(blimit(bb.env, j, a), 10000);
  bb.ef.novbv = true;
  EXPECT_EQ(blimit(bb.env, j, a), j.sizelimit);
}

struct gopcase {
  int profile;
  int chroma;
  bool interlaced;
  float q;
};

std::string name(const gopcase& c) {
  return "profile" + std::to_string(c.profile) + (c.chroma == 2 ? "_c422" : "_c420") +
         (c.interlaced ? "_interlaced" : "") + "_q" + std::to_string(int(c.q));
}

// A case as test listings show it (rather than its bytes).
void PrintTo(const gopcase& c, std::ostream* os) { *os << name(c); }

// I B B I in display order (context slots 1..4), coded I1 I4 B2 B3.
void codegop(bkit::bbench& bb, float q, std::array<picjob, 5>& jobs) {
  anchorsizes anchors;
  for (int k : {1, 4}) {
    jobs[k] = bb.job(k, q);
    jobs[k].codedframe = k == 1 ? 0 : 1;
    codeipic(bb.env, jobs[k]);
    anchors.bytes[static_cast<std::size_t>(k)] = bb.mem.ctx[k].sizebytes;
  }
  for (int k : {2, 3}) {
    picjob& j = jobs[k];
    j = bb.job(k, q);
    j.pictype = 3;
    j.fwdslot = 1;
    j.bwdslot = 4;
    j.codedframe = k;
    codebpic(bb.env, j, anchors);
    EXPECT_EQ(j.status, 0);
  }
}

class BGop : public ::testing::TestWithParam<gopcase> {};

TEST_P(BGop, DecodesToTheReconstructionInDisplayOrder) {
  const gopcase g = GetParam();
  setsimdlevel(test::runlevels().back());
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.chroma = g.chroma;
  c.profile = g.profile;
  c.psnr = true;
  c.slots = 5;
  bkit::bbench bb(c);
  for (int k = 1; k <= 4; ++k) bb.load(k, bkit::movingframe(k - 1, c.width, c.height, g.chroma), g.interlaced);
  std::array<picjob, 5> jobs{};
  codegop(bb, g.q, jobs);

  // The decisions: skips never at a row's ends nor after an intra macroblock; intra macroblocks
  // carry no direction, every other one at least one.
  int skips = 0, bidir = 0;
  for (int k : {2, 3}) {
    for (int n = 1; n <= bb.ep.mbcount; ++n) {
      const mbinfo& m = bb.mem.ctx[k].mb[n];
      const int col = (n - 1) % bb.ep.mbcols;
      if (m.skipped) {
        ++skips;
        EXPECT_NE(col, 0);
        EXPECT_NE(col, bb.ep.mbcols - 1);
        EXPECT_NE(bb.mem.ctx[k].mb[n - 1].mode, 1);
      }
      if (m.mode == 1) {
        EXPECT_FALSE(m.fwd || m.bwd);
      } else {
        EXPECT_TRUE(m.fwd || m.bwd);
      }
      bidir += m.bidir;
    }
    EXPECT_GT(bb.mem.ctx[k].sizebytes, 0);
  }
  if (g.profile > 1) {
    EXPECT_GT(bidir, 0);
  }

  const std::vector<uint8_t> es = bkit::gopstream(bb, {1, 4, 2, 3});
  std::string errors;
  const std::vector<testkit::frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(avc.size(), 4u);
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(m2.frames.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    testkit::frame rec = bb.recon(k);
    for (const testkit::frame* got : {&avc[k - 1], &m2.frames[k - 1]}) {
      testkit::frame want = rec;
      if (k == 2 || k == 3) {  // a B picture's reconstruction is luma only
        want.u = got->u;
        want.v = got->v;
      }
      const testkit::framediff d = testkit::compareframes(*got, want, c.width, c.height);
      EXPECT_LE(d.maxdiff, 2) << "picture " << k;
    }
    EXPECT_GT(ipkit::lumapsnr(rec, bb.source(k)), 30.0) << "picture " << k;
  }
  for (int k : {2, 3}) {
    const double sse = double(bb.mem.lumaerr[static_cast<std::size_t>(k)]);
    double want = 0;
    const testkit::frame r = bb.recon(k), s = bb.source(k);
    for (std::size_t i = 0; i < r.y.size(); ++i) want += (r.y[i] - s.y[i]) * double(r.y[i] - s.y[i]);
    EXPECT_EQ(sse, want) << k;
  }
}

// The shared set-up of the tests below: an I B B I group of moving frames.
struct gopbench {
  explicit gopbench(int profile, bool writestream = true, bool psnr = true) : bb(makecase(profile, writestream, psnr)) {
    setsimdlevel(test::runlevels().back());
    for (int k = 1; k <= 4; ++k) bb.load(k, bkit::movingframe(k - 1, 96, 64, 1));
  }
  static ipkit::ipcase makecase(int profile, bool writestream, bool psnr) {
    ipkit::ipcase c;
    c.width = 96;
    c.height = 64;
    c.profile = profile;
    c.psnr = psnr;
    c.writestream = writestream;
    c.slots = 5;
    return c;
  }
  bkit::bbench bb;
  std::array<picjob, 5> jobs{};
};

// A GOP coded again after its anchors were coded again: the B picture keeps its vectors and
// directions but predicts from the new anchors, so a decoder still reconstructs what the encoder
// did.
TEST(CodeBPic, RedoPredictsFromTheNewAnchors) {
  for (int profile : {1, 2, 4}) {
    gopbench g(profile);
    bkit::bbench& bb = g.bb;
    codegop(bb, 4.0f, g.jobs);
    const std::vector<mbinfo> first(bb.mem.ctx[2].mb.begin(), bb.mem.ctx[2].mb.end());
    const std::array<int32_t, 4> fc = bb.mem.ctx[2].fcode;

    bb.env.gopredo = 1;
    anchorsizes anchors;
    for (int k : {1, 4}) {
      g.jobs[k].qx1000 = 12000;
      codeipic(bb.env, g.jobs[k]);
      anchors.bytes[static_cast<std::size_t>(k)] = bb.mem.ctx[k].sizebytes;
    }
    for (int k : {2, 3}) {
      g.jobs[k].qx1000 = 9000;
      codebpic(bb.env, g.jobs[k], anchors);
    }
    EXPECT_EQ(bb.mem.ctx[2].fcode, fc);
    for (int n = 1; n <= bb.ep.mbcount; ++n) {
      const mbinfo& m = bb.mem.ctx[2].mb[n];
      EXPECT_EQ(m.mv, first[n].mv) << n;
      EXPECT_EQ(m.savedfwd, first[n].savedfwd) << n;
      EXPECT_EQ(m.savedbwd, first[n].savedbwd) << n;
    }
    std::string errors;
    const std::vector<testkit::frame> avc = testkit::decodeavc(bkit::gopstream(bb, {1, 4, 2, 3}), errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(avc.size(), 4u);
    for (int k : {2, 3}) {
      testkit::frame want = bb.recon(k);
      want.u = avc[k - 1].u;
      want.v = avc[k - 1].v;
      EXPECT_LE(testkit::compareframes(avc[k - 1], want, 96, 64).maxdiff, 2) << profile << " picture " << k;
    }
  }
}

// Outside the final encode the blocks are counted and the headers written: the counted size is
// the written size less the zero bits that align the slices.
TEST(CodeBPic, CountedSizeMatchesTheWrittenSize) {
  for (int profile = 1; profile <= 4; ++profile) {
    std::array<int32_t, 2> bits{};
    for (bool write : {false, true}) {
      gopbench g(profile, write, false);
      codegop(g.bb, 5.0f, g.jobs);
      bits[write] = g.bb.mem.ctx[2].sizebits;
      EXPECT_EQ(g.bb.mem.ctx[2].sizebytes, bits[write] / 8);
    }
    // Profile best searches pairs only in the final encode, so its decisions may differ.
    if (profile == 4) continue;
    EXPECT_LE(bits[0], bits[1]) << profile;
    EXPECT_GE(bits[0], bits[1] - 8 * (64 / 16 + 1)) << profile;
  }
}

// The size control raises the quantiser until the picture fits the decoder buffer less the
// anchors' kept sizes.
TEST(CodeBPic, SizeControlFitsTheLimit) {
  gopbench g(2);
  bkit::bbench& bb = g.bb;
  codegop(bb, 2.0f, g.jobs);
  const int32_t free = bb.mem.ctx[2].sizebytes;
  ASSERT_GT(free, 200);
  anchorsizes anchors;
  anchors.bytes[1] = 1000;
  anchors.bytes[4] = 2000;
  bb.ef.novbv = false;
  bb.ep.vbvbytes = 3000 + free * 2 / 3;
  picjob j = g.jobs[2];
  j.qx1000 = 2000;
  codebpic(bb.env, j, anchors);
  EXPECT_LE(bb.mem.ctx[2].sizebytes, free * 2 / 3);
  EXPECT_GT(j.qx1000, 2000 * 11 / 10 - 1);
  // At the limit exactly: accepted as it is.
  bb.ep.vbvbytes = 3000 + free;
  j.qx1000 = 2000;
  codebpic(bb.env, j, anchors);
  EXPECT_EQ(bb.mem.ctx[2].sizebytes, free);
  EXPECT_EQ(j.qx1000, 2000);
}

// A stream buffer that cannot grow: status 270, the picture ends there, nothing is written beyond
// the buffer, and what was written is the beginning of the whole picture.
TEST(CodeBPic, BufferThatCannotGrow) {
  std::vector<uint8_t> whole;
  for (bool fail : {false, true}) {
    gopbench g(2);
    bkit::bbench& bb = g.bb;
    codegop(bb, 4.0f, g.jobs);
    // Noise the prediction cannot follow, at the finest quantiser.
    bb.setsrc(0, [](int x, int y) { return bkit::noise(9, x, y); });
    picctx& ctx = bb.mem.ctx[2];
    ctx.stream.assign(9000, 0);
    int asked = 0;
    bb.env.grow = [&](std::size_t) { return ++asked, !fail; };
    picjob j = g.jobs[2];
    j.qx1000 = 1000;
    codebpic(bb.env, j, anchorsizes{});
    EXPECT_GT(asked, 0);
    if (!fail) {
      EXPECT_EQ(j.status, 0);
      whole.assign(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
      continue;
    }
    EXPECT_EQ(j.status, picbufstatus);
    EXPECT_EQ(ctx.streamcap(), 9000);
    EXPECT_LE(ctx.sizebytes, 9000);
    ASSERT_LT(std::size_t(ctx.sizebytes), whole.size());
    EXPECT_TRUE(std::equal(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes - 1, whole.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BGop,
                         ::testing::Values(gopcase{1, 1, false, 4.0f}, gopcase{2, 1, false, 4.0f},
                                           gopcase{3, 2, false, 6.0f}, gopcase{4, 1, false, 3.0f},
                                           gopcase{4, 2, true, 5.0f}, gopcase{2, 1, true, 8.0f}),
                         [](const ::testing::TestParamInfo<gopcase>& i) { return name(i.param); });

}  // namespace
}  // namespace ostrel
