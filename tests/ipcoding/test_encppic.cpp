// The P-picture coder: I P P P streams over a table of settings decoded by libavcodec and libmpeg2
// and compared with the coder's own reconstruction; a static source; a GOP coded again from newly
// coded anchors; the database record read back and a second pass with the same quantisers; the
// size control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

using ipkit::ipbench;
using ipkit::ipcase;
using ipkit::picture;

// Job of picture k of an I P P P ... GOP in display (= coding) order.
picjob gopjob(const ipbench& b, int k, float q) {
  picjob j = b.job(k, q);
  if (k > 1) {
    j.pictype = 2;
    j.fwdslot = k - 1;
  }
  return j;
}

void codegop(ipbench& b, int n, float q) {
  for (int k = 1; k <= n; ++k) {
    picjob j = gopjob(b, k, q);
    if (k == 1)
      codeipic(b.env, j);
    else
      encppic(b.env, j);
    ASSERT_EQ(j.status, 0);
  }
}

// Every picture of the stream of slots 1..n decodes in both decoders to the coder's reconstruction
// within the inverse transforms' tolerance.
void expectdecodes(ipbench& b, int n, int w, int h, int tolerance) {
  const std::vector<uint8_t> es = b.stream(n);
  std::string errors;
  const std::vector<testkit::frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(int(avc.size()), n);
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(int(m2.frames.size()), n);
  for (int k = 1; k <= n; ++k) {
    const testkit::frame rec = b.recon(k);
    for (const testkit::frame* got : {&avc[k - 1], &m2.frames[k - 1]}) {
      const testkit::framediff d = testkit::compareframes(*got, rec, w, h);
      // Each prediction may add the inverse transforms' difference of one step.
      EXPECT_LE(d.maxdiff, tolerance * k) << "picture " << k;
      EXPECT_LE(d.maxblocksad, 32 * k) << "picture " << k;
    }
  }
}

ipcase twoslots() {
  ipcase c;
  c.slots = 2;
  return c;
}

// Loads two frames four source frames apart and codes the first as the I picture at q 3.
bool anchored(ipbench& b) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 2, 4, 4);
  if (f.size() != 2) return false;
  for (int k = 1; k <= 2; ++k) b.load(k, f[k - 1]);
  picjob i = gopjob(b, 1, 3.0f);
  codeipic(b.env, i);
  return true;
}

struct streamcase {
  const char* name;
  int width, height;
  int chroma;
  bool interlaced;
  int profile;
  bool aq;
  int intravlc;
  float q;
  int step;  // source frames between pictures: more motion
};

// A case as test listings show it (rather than its bytes).
void PrintTo(const streamcase& c, std::ostream* os) { *os << c.name; }

const streamcase streamcases[] = {
    {"p420_normal", 352, 288, 1, false, 2, false, 0, 4.0f, 1},
    {"p420_fast_aq", 352, 288, 1, false, 1, true, 1, 6.0f, 2},
    {"p420_best", 352, 288, 1, false, 4, false, 0, 3.0f, 3},
    {"p422_good_aq", 352, 288, 2, false, 3, true, 0, 5.0f, 1},
    {"i420_normal", 352, 288, 1, true, 2, false, 0, 4.0f, 1},
    {"i422_best_b15", 352, 288, 2, true, 4, true, 1, 8.0f, 1},
    {"coarse_p420", 352, 288, 1, false, 2, false, 0, 20.0f, 2},
    {"sd_p420_normal", 720, 576, 1, false, 2, true, 0, 4.0f, 2},
};

class pstream : public ::testing::TestWithParam<streamcase> {};

TEST_P(pstream, i_p_p_p_decodes_to_the_reconstruction) {
  const streamcase& s = GetParam();
  const int n = 5;
  const int chroma = s.chroma == 2 ? 422 : 420;
  const std::vector<picture> frames = s.interlaced ? ipkit::combedclip(s.width, s.height, chroma, n, 4)
                                                   : ipkit::moving(s.width, s.height, chroma, n, s.step, 4);
  ASSERT_EQ(int(frames.size()), n) << "ffmpeg made no content";
  ipcase c;
  c.width = s.width;
  c.height = s.height;
  c.chroma = s.chroma;
  c.profile = s.profile;
  c.aq = s.aq;
  c.intravlc = s.intravlc;
  c.slots = n;
  ipbench b(c);
  b.vlcword = s.intravlc;
  setsimdlevel(std::min(cpumaxlevel(), 6));
  for (int k = 1; k <= n; ++k) b.load(k, frames[k - 1]);
  codegop(b, n, s.q);
  int types[32] = {};
  for (int k = 2; k <= n; ++k) {
    EXPECT_EQ(b.hv.pic[k].picture_coding_type, 2);
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      const mbinfo& m = b.mem.ctx[k].mb[mb];
      if (m.skipped) {
        ++types[0];
        EXPECT_EQ(m.mv[0] | m.mv[1], 0);
        EXPECT_EQ(m.mode, 3);
      } else {
        ++types[m.mbtype & 31];
      }
      // Row ends are always sent.
      const int col = (mb - 1) % b.ep.mbcols;
      if (col == 0 || col == b.ep.mbcols - 1) {
        EXPECT_FALSE(m.skipped);
      }
    }
  }
  // Only the types of a P picture occur.
  for (int t = 1; t < 32; ++t)
    if (types[t] != 0) {
      EXPECT_TRUE(t == 1 || t == 17 || t == 2 || t == 18 || t == 10 || t == 26 || t == 8) << t;
    }
  EXPECT_GT(types[10] + types[26], 0);
  expectdecodes(b, n, s.width, s.height, 1);
  for (int k = 2; k <= n; ++k) EXPECT_GT(ipkit::lumapsnr(b.recon(k), b.source(k)), s.q > 10 ? 28.0 : 34.0) << k;
}

INSTANTIATE_TEST_SUITE_P(settings, pstream, ::testing::ValuesIn(streamcases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(encppic, static_source_sends_only_the_row_ends) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1, 1, 4);
  ASSERT_EQ(f.size(), 1u);
  const int n = 3;
  ipcase c;
  c.slots = n;
  ipbench b(c);
  for (int k = 1; k <= n; ++k) b.load(k, f[0]);
  // A fine I picture, coarser P pictures: the I picture's coding error stays below the P
  // pictures' quantiser steps.
  picjob i = gopjob(b, 1, 2.0f);
  codeipic(b.env, i);
  for (int k = 2; k <= n; ++k) {
    picjob p = gopjob(b, k, 12.0f);
    encppic(b.env, p);
    ASSERT_EQ(p.status, 0);
  }
  for (int k = 2; k <= n; ++k) {
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      const mbinfo& m = b.mem.ctx[k].mb[mb];
      const int col = (mb - 1) % b.ep.mbcols;
      if (col == 0 || col == b.ep.mbcols - 1) {
        EXPECT_FALSE(m.skipped) << mb;
        EXPECT_EQ(m.mbtype, 8) << mb;  // forward, no coefficients, the zero vector
      } else {
        EXPECT_TRUE(m.skipped) << mb;
      }
    }
    // The P picture reconstructs to its reference exactly.
    EXPECT_EQ(b.recon(k).y, b.recon(1).y);
    EXPECT_EQ(b.recon(k).u, b.recon(1).u);
    // Picture header and slices, two short macroblocks per row.
    EXPECT_LT(b.mem.ctx[k].sizebytes, 200 + 18 * 10) << k;
  }
  expectdecodes(b, n, 352, 288, 1);
}

TEST(encppic, gop_coded_again_predicts_from_the_new_anchors) {
  const int n = 4;
  const std::vector<picture> f = ipkit::moving(352, 288, 420, n, 2, 4);
  ASSERT_EQ(int(f.size()), n);
  ipcase c;
  c.slots = n;
  ipbench b(c);
  for (int k = 1; k <= n; ++k) b.load(k, f[k - 1]);
  codegop(b, n, 3.0f);
  std::vector<std::vector<mbinfo>> first(n + 1);
  for (int k = 2; k <= n; ++k) first[k] = b.mem.ctx[k].mb;
  // Rate control sends the GOP back: coarser anchors, the vectors of the first coding kept.
  b.env.gopredo = 1;
  codegop(b, n, 12.0f);
  for (int k = 2; k <= n; ++k)
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      ASSERT_EQ(b.mem.ctx[k].mb[mb].mv, first[k][mb].mv) << k << " " << mb;
      ASSERT_EQ(b.mem.ctx[k].mb[mb].savedmv, first[k][mb].savedmv);
    }
  expectdecodes(b, n, 352, 288, 1);
}

TEST(encppic, database_record_reads_back_and_pass_two_repeats_the_sizes) {
  const int n = 4;
  for (int profile : {2, 4}) {
    SCOPED_TRACE("profile " + std::to_string(profile));
    const std::vector<picture> src = ipkit::moving(352, 288, 420, n, 3, 4);
    ASSERT_EQ(int(src.size()), n);
    ipcase c;
    c.slots = n;
    c.aq = true;
    c.profile = profile;
    c.writedbs = true;
    c.writestream = false;
    ipbench b(c);
    for (int k = 1; k <= n; ++k) b.load(k, src[k - 1]);

    encrun run;
    test::tempdir dir;
    ASSERT_TRUE(run.files[encunit::dbs].open(dir.file("QV01.dbs"), openmode::directnew, dbsreclen));
    dbsrecords db(run);
    const dbslayout lay = dbslayoutfor(b.ep, b.ef);
    dbsstartwrite(db);
    dbsgophdr g;
    g.npics = n;
    g.closedgop = 1;
    g.actindex = 5;
    for (int i = 0; i < n; ++i) {
      g.list[i] = i + 1;
      g.types[i] = i == 0 ? 1 : 2;
      g.trefs[i] = i;
      for (int r = 0; r < b.ep.mbrows; ++r) g.rowact[i][r] = b.mem.info[i + 1].rowact[r + 1];
    }
    putdbsgophdr(db.gophdr, lay, g);
    codegop(b, n, 5.0f);
    std::vector<picctx> pass1(n + 1);
    for (int k = 1; k <= n; ++k) pass1[k] = b.mem.ctx[k];
    ASSERT_TRUE(dbswrite(db, b.mem, n, std::span(g.list).first(n), std::span(g.trefs).first(n), false));
    ASSERT_TRUE(dbswrite(db, b.mem, n, {}, {}, true));

    // Pass 2 on fresh contexts, writing the stream.
    b.ep.passno = 2;
    b.ef.writedbs = false;
    b.ef.writestream = true;
    for (int k = 1; k <= n; ++k) b.mem.ctx[k].mb.assign(b.mem.ctx[k].mb.size(), mbinfo{});
    ASSERT_TRUE(dbsprime(db));
    dbsgophdr back;
    ASSERT_TRUE(readdbsgop(db, lay, back));
    for (int k = 1; k <= n; ++k) {
      picctx& ctx = b.mem.ctx[k];
      ASSERT_TRUE(readdbspic(db, lay, k == 1 ? 1 : 2, b.mem.info[k], ctx));
      EXPECT_EQ(ctx.p1size, pass1[k].sizebytes);
      if (k > 1) {
        EXPECT_EQ(ctx.fcode, pass1[k].fcode);
        EXPECT_EQ(ctx.savedfcode, pass1[k].savedfcode);
        for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
          const mbinfo& got = ctx.mb[mb];
          const mbinfo& want = pass1[k].mb[mb];
          ASSERT_EQ(got.skipped, want.skipped) << k << " " << mb;
          ASSERT_EQ(got.fwd, want.fwd) << mb;
          ASSERT_EQ(got.mode, want.mode) << mb;
          ASSERT_EQ(got.intra, want.intra) << mb;
          ASSERT_EQ(got.dcttype, want.dcttype) << mb;
          ASSERT_EQ(got.aqclass, want.aqclass) << mb;
          if (!got.skipped) {
            ASSERT_EQ(got.mbtype, want.mbtype) << mb;
            if (want.fwd) {
              ASSERT_EQ(got.savedmv[0], want.savedmv[0]) << mb;
              ASSERT_EQ(got.savedmv[1], want.savedmv[1]) << mb;
            }
          } else {
            ASSERT_EQ(got.savedmv[0] | got.savedmv[1], 0) << mb;  // a skipped macroblock: zero vector
          }
        }
      }
      picjob j = gopjob(b, k, 5.0f);
      if (k == 1)
        codeipic(b.env, j);
      else
        encppic(b.env, j);
      ASSERT_EQ(j.status, 0);
      if (k == 1) continue;
      // Same quantisers and the recorded vectors: the decisions of pass 1 come back. Intra
      // macroblocks record no vector, so pass 2 predicts them with the zero vector, and its
      // f_codes cover only the vectors it has: sizes stay close, not equal.
      int same = 0, inter = 0;
      for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
        const mbinfo& want = pass1[k].mb[mb];
        if (want.intra) continue;
        ++inter;
        if (profile != 4) {
          EXPECT_EQ(ctx.mb[mb].mv, want.mv) << mb;
        }
        same += ctx.mb[mb].mode == want.mode && ctx.mb[mb].skipped == want.skipped;
      }
      EXPECT_GE(same, inter * 95 / 100);
      EXPECT_LE(ctx.fcode[0], pass1[k].fcode[0]);
      EXPECT_LE(ctx.fcode[1], pass1[k].fcode[1]);
      EXPECT_NEAR(ctx.sizebytes, pass1[k].sizebytes, pass1[k].sizebytes / 50) << k;
    }
    expectdecodes(b, n, 352, 288, 1);
  }
}

TEST(encppic, counted_size_matches_the_written_size) {
  const int n = 3;
  const std::vector<picture> f = ipkit::moving(352, 288, 420, n, 3, 4);
  ASSERT_EQ(int(f.size()), n);
  int32_t bits[2][n + 1] = {};
  for (bool write : {true, false}) {
    ipcase c;
    c.slots = n;
    c.writestream = write;
    ipbench b(c);
    for (int k = 1; k <= n; ++k) b.load(k, f[k - 1]);
    codegop(b, n, 5.0f);
    for (int k = 2; k <= n; ++k) {
      bits[write][k] = b.mem.ctx[k].sizebits;
      EXPECT_EQ(b.mem.ctx[k].sizebytes, bits[write][k] / 8);
    }
  }
  // The written stream pads every slice to a byte; the count does not.
  for (int k = 2; k <= n; ++k) {
    EXPECT_LE(bits[0][k], bits[1][k]) << k;
    EXPECT_GE(bits[0][k], bits[1][k] - 8 * (288 / 16 + 1)) << k;
  }
}

TEST(encppic, size_control_raises_to_the_limit) {
  ipbench b(twoslots());
  ASSERT_TRUE(anchored(b));
  picjob p = gopjob(b, 2, 2.0f);
  encppic(b.env, p);
  const int32_t free = b.mem.ctx[2].sizebytes;
  p = gopjob(b, 2, 2.0f);
  p.sizelimit = free / 3;
  encppic(b.env, p);
  EXPECT_LE(b.mem.ctx[2].sizebytes, p.sizelimit);
  EXPECT_GT(p.qx1000, 2000 * 11 / 10 - 1);
  // At the limit exactly: accepted as it is.
  p = gopjob(b, 2, 2.0f);
  p.sizelimit = free;
  encppic(b.env, p);
  EXPECT_EQ(p.qx1000, 2000);
  EXPECT_EQ(b.mem.ctx[2].sizebytes, free);
}

TEST(encppic, buffer_that_cannot_grow_sets_the_status) {
  ipbench b(twoslots());
  ASSERT_TRUE(anchored(b));
  b.mem.ctx[2].stream.resize(9000);
  b.env.grow = [](std::size_t) { return false; };
  picjob p = gopjob(b, 2, 1.0f);
  encppic(b.env, p);
  EXPECT_EQ(p.status, picbufstatus);
  EXPECT_LE(b.mem.ctx[2].streambyte, 9000);
}

// A vector that the picture's f_codes cannot express (here: f_codes narrowed to 1 for a coding
// again, which keeps the first coding's vectors) shows the writer's internal error, once per
// component, for the stream and for the database record, and the picture is still coded.
TEST(encppic, vectors_beyond_the_f_codes_show_the_internal_error) {
  const int n = 2;
  const std::vector<picture> f = ipkit::moving(352, 288, 420, n, 6, 4);
  ASSERT_EQ(int(f.size()), n);
  ipcase c;
  c.slots = n;
  c.writedbs = true;
  ipbench b(c);
  for (int k = 1; k <= n; ++k) b.load(k, f[k - 1]);
  std::vector<std::string> shown;
  b.env.internalerr = [&](std::string_view t) { shown.emplace_back(t); };
  codegop(b, n, 4.0f);
  ASSERT_EQ(shown, std::vector<std::string>{});
  b.env.gopredo = 1;
  b.mem.ctx[2].fcode = {1, 1, 15, 15};
  b.mem.ctx[2].savedfcode = {1, 1, 15, 15};
  picjob p = gopjob(b, 2, 4.0f);
  encppic(b.env, p);
  EXPECT_EQ(p.status, 0);
  // The components of the coding just done whose difference to the predictor f_code 1 cannot
  // express even after one wrap by its range of 32 half pels (beyond -48..47), counted as the
  // writer walks them: predictors reset at each row and after a macroblock without a forward
  // vector.
  const picctx& ctx = b.mem.ctx[2];
  auto wide = [&](auto vec) {
    int count = 0;
    int32_t pred[2] = {0, 0};
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      const mbinfo& m = ctx.mb[mb];
      if ((mb - 1) % b.ep.mbcols == 0) pred[0] = pred[1] = 0;
      if (m.skipped || (m.mbtype & mbforward) == 0) {
        pred[0] = pred[1] = 0;
        continue;
      }
      for (int k = 0; k < 2; ++k) {
        const int32_t d = vec(m)[k] - pred[k];
        count += d < -48 || d > 47 ? 1 : 0;
        pred[k] = vec(m)[k];
      }
    }
    return count;
  };
  const int streamwide = wide([](const mbinfo& m) { return m.mv; });
  const int dbswide = wide([](const mbinfo& m) { return m.savedmv; });
  ASSERT_GT(streamwide, 0) << "the clip moves too little";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), mverrstream), streamwide);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), mverrdbs), dbswide);
  EXPECT_EQ(int(shown.size()), streamwide + dbswide);
}

}  // namespace
}  // namespace ostrel
