// The pass-1 stage and its loop on real clips, in-process after the real set-up: the log report
// and the next command by mode, the lossless copy of the source, the matrices of each GOP, and the
// previous GOP's last anchor as the forward reference of an open GOP's head B pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/llsfile.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/lumgain.h"
#include "framesource/readsrc.h"
#include "tests/bitstream/streamkit.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/reconkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;
using testkit::frame;

bool has(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// The stage's report and next command: one pass writes the stream and the stats block and shows
// the total time; the first of two passes leaves both for the second and asks for it.
struct stagecase {
  const char* name;
  std::vector<std::string> args;
  bool log;
};

void PrintTo(const stagecase& c, std::ostream* os) { *os << c.name; }

class Pass1Stage : public ::testing::TestWithParam<stagecase> {};

TEST_P(Pass1Stage, ReportsAndHandsOn) {
  const stagecase c = GetParam();
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  std::vector<std::string> args = c.args;
  if (c.log) args.insert(args.end(), {"-log", (dir / "clip.log").string()});
  setupclip(h, dir, 20, args);
  if (HasFatalFailure()) return;
  const bool onepass = r.params.passes == 1;
  const std::string totalbefore = r.job.dlg->gettext(ctl_totaltime);

  pass1job(r, r.rec);
  EXPECT_EQ(r.rec.result, 0);
  EXPECT_EQ(r.job.command(), onepass ? cmd_end : cmd_pass2);
  EXPECT_EQ(r.job.dlg->gettext(ctl_totaltime),
            onepass ? hhmmss(roundhalf(r.flags.totalelapsed)) : totalbefore);
  closerunfiles(r.files, r.flags);

  EXPECT_EQ(fs::exists(dir / "clip.log"), c.log);
  if (c.log) {
    const std::vector<std::string> l = textlines(dir / "clip.log");
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[2], "              | Ostrel - MPEG2 encoder - rel. 0.26 |");
    EXPECT_EQ(l[1], "              " + std::string(l[2].size() - 14, '-'));
    for (const char* want : {"              |  source stats  |", "nr. of frames in source:         20",
                             "width*height:                    352x288", "fps:                             25.000",
                             "nr. of frames to encode:         20", "frames to encode:                0 - 19",
                             "              | encoding - pass 1 |"})
      EXPECT_TRUE(has(l, want)) << want;
    EXPECT_EQ(has(l, "              | encoding stats |"), onepass);
    if (onepass) {
      const passcount& n = r.count;
      const int64_t bytes = static_cast<int64_t>(fs::file_size(dir / "clip.m2v"));
      EXPECT_TRUE(has(l, "bytes in bitstream:   " + std::to_string(bytes)));
      EXPECT_TRUE(has(l, "bits in bitstream:    " + std::to_string(8 * bytes)));
      EXPECT_TRUE(has(l, "nr. of frames:        20"));
      EXPECT_EQ(n.icount + n.pcount + n.bcount, 20);
      EXPECT_TRUE(has(l, "nr. of gops:          " + std::to_string(n.gops)));
      EXPECT_TRUE(has(l, "nr. of B-frames:      " + std::to_string(n.bcount)));
      const double q = (n.icount * 4.0 + n.pcount * std::clamp(4.0f * r.flags.pfactor, 1.0f, 31.0f) +
                        n.bcount * std::clamp(4.0f * r.flags.bfactor, 1.0f, 31.0f)) / 20;
      EXPECT_TRUE(has(l, "average Quantizer:    " + adjustl(fmtf(q, 8, 3))));
      EXPECT_LE(n.minbitrate, n.maxbitrate);
      EXPECT_GT(n.minbitrate, 0);
      // The GOP bitrates are picture bits only; the stream adds its headers.
      EXPECT_LT(n.sumbits, 8 * bytes);
      EXPECT_TRUE(has(l, "average bitrate:      " + std::to_string(std::lround(n.sumbits * 25.0 / 20000.0))));
    }
  }
  endclip(r, dir);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Pass1Stage,
    ::testing::Values(stagecase{"cq", {"-cq", "4", "-gop", "6", "2"}, true},
                      stagecase{"cq_nolog", {"-cq", "5", "-gop", "4", "1"}, false},
                      stagecase{"twopass", {"-b", "5000", "-maxbitrate", "8000", "-2pass", "-gop", "6", "2"}, true}),
    [](const ::testing::TestParamInfo<stagecase>& i) { return std::string(i.param.name); });

// With the lossless option the first pass copies every source frame into the lossless file, which
// the second pass's reader turns back into exactly the frames the server delivers.
TEST(Pass1Lossless, TheFileGivesBackTheSourceFrames) {
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  const int frames = 11;
  setupclip(h, dir, frames, {"-b", "5000", "-maxbitrate", "8000", "-2pass", "-lossless", "-gop", "6", "2"});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(r.flags.lossless);
  startpass1of2(r);
  const passresult res = pass1loop(r);
  ASSERT_EQ(res.status, 0);
  ASSERT_FALSE(r.flags.fatalio.load());
  ASSERT_GT(fs::file_size(r.paths.llsname), 0u);

  // The second pass's reader, from the lossless file only.
  llsrecords lls(r);
  llsstartpass(lls, r.mem.pic(r.mem.llsbitbuf));
  ASSERT_TRUE(llsprime(lls));
  readstate st;
  serverfetch server(r.params, r.flags, r.mem);
  readenv env(r, r.mem, r.params, r.flags, r.mask, st, server);
  env.lls = &lls;
  ASSERT_GT(r.mem.ring.ringsize, frames);
  ringstart(r.mem.ring, r.params.firstframe, r.params.lastframe);
  srccheck chk;
  chk.stopslot = r.mem.ring.ringsize;
  readsrc2(env, chk);
  ASSERT_FALSE(r.flags.fatalio.load());
  EXPECT_EQ(chk.largecount + chk.smallcount, 0);

  // The same frames straight from the server, into the slot after them.
  const int spare = frames + 1;
  const srcring& ring = r.mem.ring;
  for (int f = 0; f < frames; ++f) {
    ASSERT_EQ(server.fetch(f, r.mem.pic(std::size_t(ring.yoff[spare])), r.mem.pic(std::size_t(ring.uoff[spare])),
                           r.mem.pic(std::size_t(ring.voff[spare]))),
              0);
    const frame want = planes(r, ring.yoff[spare], ring.uoff[spare], ring.voff[spare]);
    const frame got = planes(r, ring.yoff[f + 1], ring.uoff[f + 1], ring.voff[f + 1]);
    EXPECT_TRUE(got.y == want.y && got.u == want.u && got.v == want.v) << "frame " << f;
  }
  endclip(r, dir);
}

// The matrices of every GOP: with a luminance gain the base matrices scaled for the GOP's mean
// luminance; with the adaptive-matrix library what its EXTMATRIX gives (the stand-in sets every
// intra weight to 16 + the activity index and every non-intra weight to 16 + mean / 16), intra DC
// 8. The database carries them GOP by GOP; a one-pass stream coded with them decodes to the
// encoder's reconstruction, so the pictures were coded with the matrices the headers announce.
struct matrixcase {
  const char* name;
  std::vector<std::string> ini;
  bool library;
};

void PrintTo(const matrixcase& c, std::ostream* os) { *os << c.name; }

class Pass1Matrices : public ::testing::TestWithParam<matrixcase> {};

void expectedmats(const encrun& r, bool library, int32_t activity, int32_t mean, qtable& intra, qtable& inter) {
  intra = r.mats.baseintra;
  inter = r.mats.baseinter;
  if (library) {
    for (int k = 0; k < 64; ++k) {
      intra.w[k] = static_cast<uint16_t>(std::clamp(16 + activity, 8, 255));
      inter.w[k] = static_cast<uint16_t>(std::clamp(16 + mean / 16, 8, 255));
    }
    intra.w[0] = 8;
  } else {
    adaptmatrix(r.params.lumgain, mean, intra, inter);
  }
}

TEST_P(Pass1Matrices, EveryGopGetsItsOwn) {
  const matrixcase c = GetParam();
  // A dark clip (luma a sixth of the test picture's, one level brighter each frame) whose brightness changes from GOP to GOP.
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=25,geq=lum='lum(X,Y)/6+N':cb='cb(X,Y)':cr='cr(X,Y)'";
  o.ini = c.ini;
  o.ini.push_back("*FRAMELOG PSNR");
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  if (c.library) {
    const fs::path prog = tmp / "prog";
    fs::remove_all(prog);
    fs::create_directories(prog);
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/avisynth.dll", prog / "avisynth.dll");
    fs::create_symlink(std::string(OSTREL_FAKES_DIR) + "/matrix/good/matrix.dll", prog / "matrix.dll");
    o.exepath = (prog / "Ostrel_026.exe").string();
  }
  for (bool twopass : {true, false}) {
    SCOPED_TRACE(twopass ? "two passes" : "one pass");
    runharness h(false);
    encrun& r = h.run;
    const int frames = 24;
    std::vector<std::string> args{"-gop", "6", "2", "-closedgops"};
    if (twopass)
      args.insert(args.end(), {"-b", "5000", "-maxbitrate", "8000", "-2pass"});
    else
      args.insert(args.end(), {"-cq", "3"});
    setupclip(h, dir, frames, args, o);
    if (HasFatalFailure()) return;
    ASSERT_EQ(r.adaptmat.extmatrix != nullptr, c.library);
    if (twopass)
      startpass1of2(r);
    else
      startcq(r);
    reconlog rl;
    loophooks hooks;
    hooks.picdone = [&](const picjob& job) { rl.take(r, job); };
    const passresult res = pass1loop(r, hooks);
    ASSERT_EQ(res.status, 0);
    ASSERT_FALSE(r.flags.fatalio.load());

    if (twopass) {
      dbsrecords db(r);
      ASSERT_TRUE(dbsprime(db));
      const dbslayout lay = dbslayoutfor(r.params, r.flags);
      ASSERT_TRUE(lay.matrices);
      int first = r.params.firstframe;
      std::vector<int> dcs;
      for (int g = 1; g <= res.gops; ++g) {
        dbsgophdr hdr;
        ASSERT_TRUE(readdbsgop(db, lay, hdr)) << "GOP " << g;
        const int32_t mean = gopmeanluma(r, first, hdr.npics);
        EXPECT_LT(mean, 65) << "the clip must be dark enough to scale";
        qtable intra, inter;
        expectedmats(r, c.library, r.mem.src.gopactindex[std::size_t(g)], mean, intra, inter);
        EXPECT_TRUE(std::equal(std::begin(intra.w), std::end(intra.w), std::begin(hdr.intra.w))) << "GOP " << g;
        EXPECT_TRUE(std::equal(std::begin(inter.w), std::end(inter.w), std::begin(hdr.inter.w))) << "GOP " << g;
        dcs.push_back(hdr.inter.w[1]);
        goplayout gl;
        gopstruct(hdr.bcount, hdr.npics, hdr.closedgop == 1, gl);
        for (int k = 1; k <= hdr.npics; ++k) ASSERT_TRUE(readdbspic(db, lay, gl.typeat(k), r.mem.info[1], r.mem.ctx[1]));
        first += hdr.npics;
      }
      // The brightness rises through the clip: the GOPs do not all share one matrix.
      EXPECT_GT(std::set<int>(dcs.begin(), dcs.end()).size(), 1u);
    } else {
      closerunfiles(r.files, r.flags);
      expectdecodestorecon(slurp(dir / "clip.m2v"), rl, frames, 2);
    }
    endclip(r, dir);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Pass1Matrices,
    ::testing::Values(matrixcase{"lumgain4", {"*LUMGAIN 4"}, false},
                      matrixcase{"lumgain1", {"*LUMGAIN 1"}, false},
                      matrixcase{"library", {"*ADAPTIVEMATRIX"}, true}),
    [](const ::testing::TestParamInfo<matrixcase>& i) { return std::string(i.param.name); });

// Open GOPs of three pictures with two B pictures (B B I): the head B pictures of every GOP after
// the first predict forward from the previous GOP's last anchor, whose context slot the GOP's own
// I picture overwrites. Each must get that anchor's reconstruction, and the stream must decode to
// the encoder's reconstruction of every picture.
TEST(Pass1OpenGops, HeadBPicturesPredictFromThePreviousAnchor) {
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  const int frames = 19;
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005";
  o.ini = {"*FRAMELOG PSNR"};  // B pictures keep their luma reconstruction only with PSNR logging
  setupclip(h, dir, frames, {"-cq", "4", "-gop", "3", "2", "-noscene"}, o);
  if (HasFatalFailure()) return;
  startcq(r);

  reconlog rl;
  frame lastanchor, anchorbefore;
  int itref = -1;  // temporal reference of the GOP's I picture while no P picture followed it
  int headbs = 0, checked = 0;
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    rl.take(r, job);
    if (job.pictype != typeb) {
      anchorbefore = lastanchor;
      lastanchor = recon(r, job.ctxslot);
      itref = job.pictype == typei ? job.tempref : -1;
      return;
    }
    // A head B picture: coded right after its GOP's I picture and displayed before it.
    if (itref < 0 || job.tempref > itref) return;
    ++headbs;
    if (anchorbefore.y.empty()) return;
    const frame fwd = recon(r, job.fwdslot);
    EXPECT_TRUE(fwd.y == anchorbefore.y && fwd.u == anchorbefore.u && fwd.v == anchorbefore.v)
        << "source frame " << job.srcframe;
    ++checked;
  };
  const passresult res = pass1loop(r, hooks);
  ASSERT_EQ(res.status, 0);
  EXPECT_GE(checked, 8);
  EXPECT_EQ(checked, headbs);
  closerunfiles(r.files, r.flags);

  expectdecodestorecon(slurp(dir / "clip.m2v"), rl, frames, 2);
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A log that takes no more writes (a full disk) once the set-up has written its opening lines ends
// the run with "can't write to logfile" at the pass's report, before the stage hands on.
TEST(Pass1StageLog, AFullLogEndsTheRun) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, 12, {"-cq", "4", "-log", (dir / "clip.log").string()});
  if (HasFatalFailure()) return;
  file& log = r.files[encunit::log];
  ASSERT_TRUE(log.close());
  ASSERT_TRUE(log.open("/dev/full", openmode::append));
  pass1job(r, r.rec);
  EXPECT_EQ(r.rec.result, 6);
  EXPECT_EQ(r.flags.exitcode.load(), 1);
  EXPECT_NE(r.job.command(), cmd_end);
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
