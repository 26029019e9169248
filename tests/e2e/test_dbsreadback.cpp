// The first pass of a two-pass encode, run in-process after the real set-up on a generated clip:
// the database it leaves reads back, GOP by GOP and picture by picture, as the loop wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoder/app/entry.h"
#include "encoder/core/runfiles.h"
#include "encoder/app/setupenc.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/progress.h"
#include "tests/app/harness.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

using namespace clipkit;

TEST(Pass1Database, ReadsBackAsTheLoopWroteIt) {
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  const int frames = 29, goplen = 6, bcount = 2;
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, frames,
            {"-b", "5000", "-maxbitrate", "8000", "-2pass", "-gop", std::to_string(goplen), std::to_string(bcount)});
  if (HasFatalFailure()) return;
  ASSERT_EQ(r.params.passes, 2);
  startpass1of2(r);

  const passresult res = pass1loop(r);
  ASSERT_EQ(res.status, 0);
  ASSERT_FALSE(r.flags.fatalio.load());
  EXPECT_EQ(res.framesdone, frames);

  dbsrecords db(r);
  ASSERT_TRUE(dbsprime(db));
  const dbslayout lay = dbslayoutfor(r.params, r.flags);
  int total = 0;
  for (int g = 1; g <= res.gops; ++g) {
    dbsgophdr hdr;
    ASSERT_TRUE(readdbsgop(db, lay, hdr)) << "GOP " << g;
    const int n = hdr.npics;
    total += n;
    EXPECT_EQ(n, r.mem.gopstats.pictures[std::size_t(g)]) << "GOP " << g;
    EXPECT_LE(n, goplen);
    EXPECT_EQ(hdr.bcount, bcount);
    EXPECT_EQ(hdr.closedgop, g == 1 ? 1 : hdr.closedgop);
    EXPECT_EQ(hdr.actindex, r.mem.src.gopactindex[std::size_t(g)]) << "GOP " << g;
    goplayout want;
    gopstruct(bcount, n, hdr.closedgop == 1, want);
    int64_t bytes = 0;
    for (int k = 0; k < n; ++k) {
      const auto kk = std::size_t(k);
      EXPECT_EQ(hdr.list[kk], want.list[kk]);
      EXPECT_EQ(hdr.types[kk], want.types[kk]);
      EXPECT_EQ(hdr.trefs[kk], want.trefs[kk]);
    }
    for (int k = 1; k <= n; ++k) {
      ASSERT_TRUE(readdbspic(db, lay, want.typeat(k), r.mem.info[1], r.mem.ctx[1])) << g << " " << k;
      const int32_t listed = r.mem.gopstats.piclist[std::size_t(total - n + k - 1)];
      EXPECT_EQ(int(static_cast<uint32_t>(listed) >> 30), want.typeat(k));
      bytes += listed & 0x3FFFFFFF;
    }
    EXPECT_EQ(8 * bytes, r.mem.gopstats.bits[std::size_t(g)]);
  }
  EXPECT_EQ(total, frames);

  endclip(r, dir);
}

// A picture whose buffer cannot grow ends the pass at once: status 270, its GOP not written.
TEST(Pass1Loop, APictureThatCannotBeCodedStopsThePassUnwritten) {
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupclip(h, dir, 12, {"-cq", "4", "-gop", "6", "2"});
  if (HasFatalFailure()) return;
  startcq(r);
  for (picctx& c : r.mem.ctx) c.stream.assign(64, 0);  // every picture must grow its buffer
  const passresult res = pass1loop(r, loophooks{[](std::size_t) { return false; }, {}, {}});
  EXPECT_EQ(res.status, 270);
  EXPECT_EQ(res.gops, 0);
  EXPECT_EQ(r.m2v.fill, 0);
  EXPECT_EQ(r.m2v.next, 1);
  endclip(r, dir);
}

// A dialog run shows the pass: every picture counted by type, 100 percent; the bits the run
// counted are the stream file's.
TEST(Pass1Loop, DialogRunShowsTheWholePass) {
  const tempdir tmp;  // a folder of this run's own
  const fs::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  setupclip(h, dir, 14, {"-cq", "4", "-gop", "6", "2"});
  if (HasFatalFailure()) return;
  startcq(r);
  const passresult res = pass1loop(r);
  ASSERT_EQ(res.status, 0);
  ASSERT_EQ(res.framesdone, 14);
  const dialog& d = *r.job.dlg;
  EXPECT_EQ(d.gettext(ctl_allpics), "14");
  const int i = std::stoi(d.gettext(ctl_ipics)), p = std::stoi(d.gettext(ctl_ppics)),
            b = std::stoi(d.gettext(ctl_bpics));
  EXPECT_EQ(i + p + b, 14);
  EXPECT_EQ(i, res.gops);
  EXPECT_EQ(d.gettext(ctl_percent), "100%");
  // The run's bit count is the stream's size.
  closerunfiles(r.files, r.flags);
  EXPECT_EQ(int64_t(fs::file_size(dir / "clip.m2v")) * 8, r.m2v.streambits);
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
