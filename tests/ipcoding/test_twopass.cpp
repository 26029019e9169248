// Two passes of I pictures through the real database: the first pass counts and records, the
// database reader gives the second pass the flags, field-DCT choices and AQ classes back, and the
// second pass codes from them (not from the analysis) a stream both decoders take.
#include <gtest/gtest.h>

#include "encoder/bitstream/dbsfile.h"
#include "encoder/ipcoding/codeipic.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

TEST(twopass, database_carries_the_i_picture_decisions) {
  const int n = 3;
  std::vector<ipkit::picture> src =
      ipkit::lavfi("testsrc2=size=352x288:rate=25,noise=alls=6:allf=t", 352, 288, 420, 2 * n);
  ASSERT_EQ(int(src.size()), 2 * n);
  ipkit::ipcase c;
  c.slots = n;
  c.aq = true;
  c.aqstrength = 3;
  c.writedbs = true;
  c.writestream = false;
  c.intravlc = 2;
  ipkit::ipbench b(c);
  for (int k = 1; k <= n; ++k) b.load(k, ipkit::weave(src[2 * k - 2], src[2 * k - 1]));

  encrun run;
  test::tempdir dir;
  ASSERT_TRUE(run.files[encunit::dbs].open(dir.file("QV01.dbs"), openmode::directnew, dbsreclen));
  dbsrecords db(run);
  const dbslayout lay = dbslayoutfor(b.ep, b.ef);
  ASSERT_TRUE(lay.aq);

  // Pass 1: the GOP header, then each picture's record.
  dbsstartwrite(db);
  dbsgophdr g;
  g.npics = n;
  g.closedgop = 1;
  g.actindex = 5;
  for (int i = 0; i < n; ++i) {
    g.list[i] = i + 1;
    g.types[i] = 1;
    g.trefs[i] = i;
    for (int r = 0; r < b.ep.mbrows; ++r) g.rowact[i][r] = b.mem.info[i + 1].rowact[r + 1];
  }
  putdbsgophdr(db.gophdr, lay, g);
  std::vector<std::vector<mbinfo>> pass1(n + 1);
  std::vector<int32_t> p1size(n + 1);
  for (int k = 1; k <= n; ++k) {
    picjob job = b.job(k, 4.0f);
    codeipic(b.env, job);
    EXPECT_EQ(b.mem.ctx[k].trialbyte, 0);  // only the stream pass tries both tables
    pass1[k] = b.mem.ctx[k].mb;
    p1size[k] = b.mem.ctx[k].sizebytes;
  }
  ASSERT_TRUE(dbswrite(db, b.mem, n, std::span(g.list).first(n), std::span(g.trefs).first(n), false));
  ASSERT_TRUE(dbswrite(db, b.mem, n, {}, {}, true));

  // Pass 2 on fresh contexts; the analysis records are spoiled so that only the database can
  // give the decisions.
  b.ep.passno = 2;
  b.ef.writedbs = false;
  b.ef.writestream = true;
  for (int k = 1; k <= n; ++k) {
    b.mem.ctx[k].mb.assign(b.mem.ctx[k].mb.size(), mbinfo{});
    b.mem.ctx[k].altscan = b.mem.ctx[k].interlaced = false;
    frameinfo& fi = b.mem.info[k];
    for (auto& e : fi.mb) e.fielddct = 0, e.activity = 0;
    fi.altscan = fi.interlaced = 0;
  }
  ASSERT_TRUE(dbsprime(db));
  dbsgophdr back;
  ASSERT_TRUE(readdbsgop(db, lay, back));
  EXPECT_EQ(back.npics, n);
  int field = 0;
  for (int k = 1; k <= n; ++k) {
    picctx& ctx = b.mem.ctx[k];
    ASSERT_TRUE(readdbspic(db, lay, 1, b.mem.info[k], ctx));
    EXPECT_TRUE(ctx.altscan);
    EXPECT_TRUE(ctx.interlaced);
    EXPECT_EQ(ctx.p1size, p1size[k]);
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      ASSERT_EQ(ctx.mb[mb].dcttype, pass1[k][mb].dcttype) << mb;
      ASSERT_EQ(ctx.mb[mb].aqclass, pass1[k][mb].aqclass) << mb;
      field += ctx.mb[mb].dcttype;
    }
    picjob job = b.job(k, 4.0f);
    codeipic(b.env, job);
    ASSERT_EQ(job.status, 0);
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      ASSERT_EQ(ctx.mb[mb].dcttype, pass1[k][mb].dcttype) << mb;
      ASSERT_EQ(ctx.mb[mb].aqclass, pass1[k][mb].aqclass) << mb;
    }
    EXPECT_EQ(b.hv.pic[k].alternate_scan, 1);
    EXPECT_EQ(b.hv.pic[k].frame_pred_frame_dct, 0);
    // The counted size of pass 1 and the written size of pass 2 are close.
    EXPECT_NEAR(ctx.sizebytes, p1size[k], p1size[k] / 20);
  }
  EXPECT_GT(field, 0);
  EXPECT_FALSE(run.job.fatal());

  const std::vector<uint8_t> es = b.stream(n);
  std::string errors;
  EXPECT_EQ(testkit::decodeavc(es, errors).size(), std::size_t(n));
  EXPECT_EQ(errors, "");
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  EXPECT_EQ(m2.frames.size(), std::size_t(n));
}

}  // namespace
}  // namespace ostrel
