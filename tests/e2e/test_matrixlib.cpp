// The adaptive-matrix library in every loop that calls it, in-process after the real set-up on
// clips made at test time: what a library leaves for a GOP reaches that GOP's sequence header
// (read back from the stream by our own reader), clamped to 8..255 with the intra DC weight 8,
// in the single-thread and the threaded loops of constant quality, constant quality with a maximum
// bitrate and one-pass VBR; a two-pass encode keeps the first pass's matrices in the database
// and the second pass writes exactly those. The library is a stand-in writing known values (most
// of them no stream can carry) or the shipped "matrix.dll".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "encoder/app/stagemachine.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/matrixdll/matrixrule.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/reconkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {
// Its own namespace: the sources of this test executable compile as one unit.
namespace matrixlibtest {

using namespace clipkit;
using weights = std::array<int, 64>;

// The inputs the loop handed the library for one GOP.
struct gopinputs {
  int32_t activity = 0;
  int32_t meanluma = 0;
};

// The stand-in "extreme" library's values after the encoder's clamping: its intra row of twelve
// (32767, -32768, -1, 0, 7, 8, 9, 100, 254, 255, 256, 1000) repeated, DC 8; its non-intra entry k
// activity x 8 - 40 + k (even k) or mean luminance x 4 - k (odd k) held to 8..255.
void extremewant(const encrun&, gopinputs in, weights& intra, weights& inter) {
  static constexpr std::array<int, 12> row = {255, 8, 8, 8, 8, 8, 9, 100, 254, 255, 255, 255};
  for (int k = 0; k < 64; ++k) {
    intra[std::size_t(k)] = row[std::size_t(k % 12)];
    inter[std::size_t(k)] = std::clamp(k % 2 == 0 ? in.activity * 8 - 40 + k : in.meanluma * 4 - k, 8, 255);
  }
  intra[0] = 8;
}

// The shipped library's rule applied to the run's base matrices.
void shippedwant(const encrun& r, gopinputs in, weights& intra, weights& inter) {
  std::array<int16_t, 64> a{}, b{};
  for (int k = 0; k < 64; ++k) {
    a[std::size_t(k)] = int16_t(r.mats.baseintra.w[k]);
    b[std::size_t(k)] = int16_t(r.mats.baseinter.w[k]);
  }
  adaptgop(shippedrule(), in.activity, in.meanluma, a.data(), b.data());
  std::copy(a.begin(), a.end(), intra.begin());
  std::copy(b.begin(), b.end(), inter.begin());
}

struct libcase {
  const char* name;
  const char* library;  // a stand-in of tests/fakes/matrix, or null for the shipped one
  std::vector<std::string> args;
  loopform form;
  int frames;
  std::string lavfi;
  bool twopass;
  void (*want)(const encrun&, gopinputs, weights&, weights&);
};

void PrintTo(const libcase& c, std::ostream* os) { *os << c.name; }

// A dark clip whose brightness rises by one level a frame, so that its GOPs differ in mean
// luminance (and get non-intra matrices of their own from the stand-in).
const std::string rising = "testsrc2=size=176x144:rate=25,geq=lum='lum(X,Y)/5+N':cb='cb(X,Y)':cr='cr(X,Y)'";

// The test picture at half its brightness: mean luminances between dark and bright, where the
// shipped rule's tilt fades.
const std::string halfbright = "testsrc2=size=176x144:rate=25,lutyuv=y='val/2'";

// Small pictures whose detail changes over the clip, long enough for one-pass VBR.
const std::string longclip = "testsrc2=size=176x144:rate=25,noise=alls=24:allf=t:enable='gte(n,500)'";

class MatrixLibrary : public ::testing::TestWithParam<libcase> {};

TEST_P(MatrixLibrary, EveryGopCarriesWhatTheLibraryLeftClamped) {
  const libcase c = GetParam();
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  clipopts o;
  o.lavfi = c.lavfi;
  o.ini = {"*ADAPTIVEMATRIX", "*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  if (c.library) {
    const fs::path prog = tmp / "prog";
    fs::create_directories(prog);
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/avisynth.dll", prog / "avisynth.dll");
    fs::create_symlink(std::string(OSTREL_FAKES_DIR) + "/matrix/" + c.library + "/matrix.dll", prog / "matrix.dll");
    o.exepath = (prog / "Ostrel_026.exe").string();
  }
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, c.frames, c.args, o);
  if (HasFatalFailure()) return;
  ASSERT_NE(r.adaptmat.extmatrix, nullptr);
  reconlog rl;
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    if (!r.flags.vbrsampling.load()) rl.take(r, job);
  };
  std::vector<dbsgophdr> dbs;
  if (c.twopass) {
    pass1job(r, r.rec, c.form);
    ASSERT_EQ(r.job.command(), cmd_pass2);
    // The database as the first pass left it, GOP by GOP.
    dbsrecords db(r);
    ASSERT_TRUE(dbsprime(db));
    const dbslayout lay = dbslayoutfor(r.params, r.flags);
    ASSERT_TRUE(lay.matrices);
    for (int left = r.params.lastframe - r.params.firstframe + 1; left > 0;) {
      dbsgophdr g;
      ASSERT_TRUE(readdbsgop(db, lay, g));
      goplayout gl;
      gopstruct(g.bcount, g.npics, g.closedgop == 1, gl);
      for (int k = 1; k <= g.npics; ++k) ASSERT_TRUE(readdbspic(db, lay, gl.typeat(k), r.mem.info[1], r.mem.ctx[1]));
      left -= g.npics;
      dbs.push_back(g);
    }
    pass2job(r, r.rec, c.form, hooks);
  } else {
    pass1job(r, r.rec, c.form, hooks);
  }
  ASSERT_EQ(r.rec.result, 0);
  ASSERT_EQ(r.job.command(), cmd_end);
  closerunfiles(r.files, r.flags);
  const std::vector<uint8_t> es = slurp(dir / "clip.m2v");

  // One sequence header ahead of every GOP, each with the matrices of the inputs of its GOP (the
  // activity index the frame source filed for it, the mean luminance of its frames).
  const streaminfo s = parsestream(es);
  const std::vector<seqmatrices> got = matricesof(es);
  ASSERT_EQ(got.size(), s.gops.size());
  std::set<weights> inters;
  int first = r.params.firstframe;
  for (std::size_t g = 0; g < got.size(); ++g) {
    SCOPED_TRACE("GOP " + std::to_string(g + 1));
    const int n = int(s.gops[g].size());
    const gopinputs in{r.mem.src.gopactindex[g + 1], gopmeanluma(r, first, n)};
    first += n;
    EXPECT_GE(in.activity, 1);
    EXPECT_LE(in.activity, 32);
    weights intra{}, inter{};
    c.want(r, in, intra, inter);
    if (!c.library) {  // the clips are dark enough for the shipped rule to tilt every GOP
      EXPECT_FALSE(std::equal(intra.begin(), intra.end(), std::begin(r.mats.baseintra.w)));
    }
    EXPECT_EQ(got[g].intra, intra);
    EXPECT_EQ(got[g].inter, inter);
    inters.insert(got[g].inter);
    if (c.twopass && g < dbs.size()) {
      // The second pass wrote what the first pass kept.
      EXPECT_TRUE(std::equal(intra.begin(), intra.end(), std::begin(dbs[g].intra.w)));
      EXPECT_TRUE(std::equal(inter.begin(), inter.end(), std::begin(dbs[g].inter.w)));
    }
  }
  EXPECT_EQ(first, r.params.lastframe + 1);
  if (c.twopass) {
    EXPECT_EQ(dbs.size(), got.size());
  }
  if (c.library) {
    EXPECT_GT(inters.size(), 1u) << "the GOPs' inputs differ, and so must their matrices";
  }
  // The pictures were coded with the matrices their headers announce.
  if (!r.flags.vbr1p) expectdecodestorecon(es, rl, c.frames, 3);
  endclip(r, dir);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, MatrixLibrary,
    ::testing::Values(
        libcase{"cq_single", "extreme", {"-cq", "3", "-gop", "6", "2", "-nosmp"}, singleform, 24, rising, false,
                extremewant},
        libcase{"cqmbr_single", "extreme", {"-cq_maxbitrate", "3", "-maxbitrate", "1500", "-gop", "6", "2", "-nosmp"},
                singleform, 24, rising, false, extremewant},
        libcase{"cqmbr_threaded", "extreme", {"-cq_maxbitrate", "3", "-maxbitrate", "1500", "-gop", "6", "2", "-smp"},
                threadedform, 24, rising, false, extremewant},
        libcase{"onepassvbr", "extreme", {"-1pass", "-b", "500", "-maxbitrate", "900", "-gop", "12", "2", "-nosmp"},
                singleform, 1000, longclip, false, extremewant},
        libcase{"twopass_threaded", "extreme", {"-b", "1500", "-maxbitrate", "4000", "-2pass", "-gop", "6", "2", "-smp"},
                threadedform, 24, rising, true, extremewant},
        libcase{"shipped_twopass", nullptr, {"-b", "1500", "-maxbitrate", "4000", "-2pass", "-gop", "6", "2", "-nosmp"},
                singleform, 24, rising, true, shippedwant},
        libcase{"shipped_cqmbr", nullptr, {"-cq_maxbitrate", "3", "-maxbitrate", "1500", "-gop", "6", "2", "-nosmp"},
                singleform, 24, halfbright, false, shippedwant}),
    [](const ::testing::TestParamInfo<libcase>& info) { return std::string(info.param.name); });

}  // namespace matrixlibtest
}  // namespace
}  // namespace ostrel
