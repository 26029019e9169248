// Two passes of an I B B I group through the real database: pass 1 counts and records the B
// pictures' vectors, directions and decisions; pass 2 reads them back into fresh contexts, codes
// the B pictures from them (profile normal: the database's intra or inter choice) and gives a
// stream both decoders take.
#include <gtest/gtest.h>

#include "encoder/bcoding/codebpic.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/ipcoding/codeipic.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

void codegop(bkit::bbench& bb, float q) {
  anchorsizes anchors;
  for (int k : {1, 4}) {
    picjob j = bb.job(k, q);
    j.codedframe = k == 1 ? 0 : 1;
    codeipic(bb.env, j);
    anchors.bytes[static_cast<std::size_t>(k)] = bb.mem.ctx[k].sizebytes;
  }
  for (int k : {2, 3}) {
    picjob j = bb.job(k, q);
    j.pictype = 3, j.fwdslot = 1, j.bwdslot = 4, j.codedframe = k;
    codebpic(bb.env, j, anchors);
    ASSERT_EQ(j.status, 0);
  }
}

TEST(BTwoPass, DatabaseCarriesTheBDecisions) {
  setsimdlevel(test::runlevels().back());
  for (int profile : {1, 2, 4}) {
    SCOPED_TRACE("profile " + std::to_string(profile));
    ipkit::ipcase c;
    c.width = 96;
    c.height = 64;
    c.slots = 5;
    c.profile = profile;
    c.writedbs = true;
    c.writestream = false;
    c.psnr = true;
    bkit::bbench bb(c);
    for (int k = 1; k <= 4; ++k) bb.load(k, bkit::movingframe(k - 1, 96, 64, 1));

    encrun run;
    test::tempdir dir;
    ASSERT_TRUE(run.files[encunit::dbs].open(dir.file("QV01.dbs"), openmode::directnew, dbsreclen));
    dbsrecords db(run);
    const dbslayout lay = dbslayoutfor(bb.ep, bb.ef);
    dbsstartwrite(db);
    dbsgophdr g;
    g.npics = 4;
    g.bcount = 2;
    g.actindex = 5;
    const int32_t list[4] = {1, 4, 2, 3}, types[4] = {1, 3, 3, 1};
    for (int i = 0; i < 4; ++i) {
      g.list[i] = list[i];
      g.types[i] = types[i];
      g.trefs[i] = i;
      for (int r = 0; r < bb.ep.mbrows; ++r) g.rowact[i][r] = bb.mem.info[i + 1].rowact[r + 1];
    }
    putdbsgophdr(db.gophdr, lay, g);
    codegop(bb, 4.0f);
    std::vector<std::vector<mbinfo>> pass1(5);
    std::array<std::array<int32_t, 4>, 5> fc{}, sfc{};
    for (int k : {2, 3}) pass1[k] = bb.mem.ctx[k].mb, fc[k] = bb.mem.ctx[k].fcode, sfc[k] = bb.mem.ctx[k].savedfcode;
    ASSERT_TRUE(dbswrite(db, bb.mem, 4, std::span(g.list).first(4), std::span(g.trefs).first(4), false));
    ASSERT_TRUE(dbswrite(db, bb.mem, 4, {}, {}, true));

    // Pass 2 on fresh records.
    bb.ep.passno = 2;
    bb.ef.writedbs = false;
    bb.ef.writestream = true;
    for (int k = 1; k <= 4; ++k) bb.mem.ctx[k].mb.assign(bb.mem.ctx[k].mb.size(), mbinfo{});
    ASSERT_TRUE(dbsprime(db));
    dbsgophdr back;
    ASSERT_TRUE(readdbsgop(db, lay, back));
    for (int i = 0; i < 4; ++i) {
      const int k = list[i];
      ASSERT_TRUE(readdbspic(db, lay, types[k - 1], bb.mem.info[k], bb.mem.ctx[k]));
    }
    for (int k : {2, 3}) {
      const picctx& ctx = bb.mem.ctx[k];
      EXPECT_EQ(ctx.savedfcode, sfc[k]);
      for (int n = 1; n <= bb.ep.mbcount; ++n) {
        const mbinfo& a = pass1[k][n];
        const mbinfo& b = ctx.mb[n];
        EXPECT_EQ(b.mode, a.mode) << k << " " << n;
        EXPECT_EQ(b.skipped, a.skipped) << n;
        EXPECT_EQ(b.fwd, a.fwd) << n;
        EXPECT_EQ(b.bwd, a.bwd) << n;
        EXPECT_EQ(b.intra, a.intra) << n;
        if (!a.skipped) {
          if (a.fwd) {
            EXPECT_EQ(b.savedmv[0], a.savedmv[0]) << n;
            EXPECT_EQ(b.savedmv[1], a.savedmv[1]) << n;
          }
          if (a.bwd) {
            EXPECT_EQ(b.savedmv[2], a.savedmv[2]) << n;
            EXPECT_EQ(b.savedmv[3], a.savedmv[3]) << n;
          }
        }
      }
    }
    codegop(bb, 4.0f);
    for (int k : {2, 3}) {
      const picctx& ctx = bb.mem.ctx[k];
      // Pass 2 restores only the vectors in use, so its f_codes may be smaller than pass 1's.
      for (int i = 0; i < 4 && profile != 4; ++i) EXPECT_LE(ctx.fcode[i], fc[k][i]) << k;
      for (int n = 1; n <= bb.ep.mbcount; ++n) {
        const mbinfo& a = pass1[k][n];
        const mbinfo& b = ctx.mb[n];
        // Profile normal keeps pass 1's intra or inter choice; best decides afresh.
        if (profile == 2) {
          EXPECT_EQ(b.mode == 1, a.mode == 1) << k << " " << n;
        }
        if (profile != 4 && !a.skipped && a.mode != 1) {
          for (int d = 0; d < 2; ++d) {
            if (!(d == 0 ? a.fwd : a.bwd)) continue;  // the database keeps no unused vector
            EXPECT_EQ(b.mv[2 * d], a.mv[2 * d]) << k << " " << n;
            EXPECT_EQ(b.mv[2 * d + 1], a.mv[2 * d + 1]) << k << " " << n;
          }
        }
      }
    }
    EXPECT_FALSE(run.job.fatal());

    std::string errors;
    const std::vector<testkit::frame> avc = testkit::decodeavc(bkit::gopstream(bb, {1, 4, 2, 3}), errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(avc.size(), 4u);
    for (int k : {2, 3}) {
      testkit::frame want = bb.recon(k);
      want.u = avc[k - 1].u;
      want.v = avc[k - 1].v;
      EXPECT_LE(testkit::compareframes(avc[k - 1], want, 96, 64).maxdiff, 2) << k;
    }
  }
}

}  // namespace
}  // namespace ostrel
