// The first pass of a two-pass encode, run in-process after the real set-up on a generated clip:
// the database it leaves reads back, GOP by GOP and picture by picture, as the loop wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "encoder/app/entry.h"
#include "encoder/app/runfiles.h"
#include "encoder/app/setupenc.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/passes/gopcode.h"
#include "tests/app/harness.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(Pass1Database, ReadsBackAsTheLoopWroteIt) {
  const fs::path dir = fs::temp_directory_path() / "ostrel_e2e_dbs";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int frames = 29, goplen = 6, bcount = 2;
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " +
                         std::to_string(frames) + " -pix_fmt yuv420p -c:v ffv1 " + (dir / "src.mkv").string())
                            .c_str()),
            0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\r\n";

  runharness h(false);
  encrun& r = h.run;
  r.exepath = std::string(OSTREL_BIN_DIR) + "/Ostrel_026.exe";
  r.opts = std::make_unique<optslots>();
  readargs({"Ostrel_026.exe", "-noini", "-i", (dir / "clip.avs").string(), "-o", (dir / "clip.m2v").string(),
            "-b", "5000", "-maxbitrate", "8000", "-2pass", "-gop", std::to_string(goplen), std::to_string(bcount)},
           *r.opts, r.flags);
  setupenc(r, r.rec);
  ASSERT_EQ(r.rec.result, 0) << r.rec.detail;
  ASSERT_EQ(r.params.passes, 2);
  r.params.passno = 1;
  r.flags.writestream = false;
  r.flags.writedbs = true;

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

  closerunfiles(r.files, r.flags);
  deletetempfiles(r.files, r.paths, r.flags);
  exitsteps(r);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
