// Output checks and per-frame side tables: output paths, the disk check, zones and pan-scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/app/outchecks.h"
#include "tests/app/runsettings.h"

namespace ostrel {
namespace {

// mkpaths takes the folder as everything up to and including the last '/'. The scene list replaces
// an extension after the last dot of the name with "_scd.txt", and the frame log always goes in
// the folder. For example, "dir.d/movie" keeps its whole name because the dot lies in the folder.
TEST(MkPaths, FolderSceneListAndFrameLog) {
  struct {
    const char* outname;
    const char* outdir;
    const char* scdname;
    const char* flogname;
  } cases[] = {
      {"/video/movie.m2v", "/video/", "/video/movie_scd.txt", "/video/framelog.txt"},
      {"out/a.b.m2v", "out/", "out/a.b_scd.txt", "out/framelog.txt"},
      // No folder: the frame log goes to the current folder, never to "/".
      {"movie.m2v", "", "movie_scd.txt", "framelog.txt"},
      // Short names and names without an extension keep their folder and their whole name.
      {"abc", "", "abc_scd.txt", "framelog.txt"},
      {"out/x.m", "out/", "out/x_scd.txt", "out/framelog.txt"},
      {"out/movie", "out/", "out/movie_scd.txt", "out/framelog.txt"},
      {"dir.d/movie", "dir.d/", "dir.d/movie_scd.txt", "dir.d/framelog.txt"},
      {"dir/.m2v", "dir/", "dir/_scd.txt", "dir/framelog.txt"},
      {"", "", "_scd.txt", "framelog.txt"},
  };
  for (const auto& c : cases) {
    encpaths paths;
    paths.outname = c.outname;
    // Each case starts from a fresh encpaths, so only outname feeds the derived fields.
    mkpaths(paths);
    EXPECT_EQ(paths.outdir, c.outdir) << c.outname;
    EXPECT_EQ(paths.scdname, c.scdname) << c.outname;
    EXPECT_EQ(paths.flogname, c.flogname) << c.outname;
  }
}

// The need is 4,000,000 bit/s × 7200 s / 8 = 3,600,000,000 bytes. With one percent to spare that
// becomes 3,636,000,000, so 3.63 GB fails with result 540 and 3.7 GB passes.
TEST(ChkDisk, StreamMustFitWithOnePercentToSpare) {
  constexpr std::int64_t need = 3600000000;  // 4 Mbit/s for 7200 s
  // This sentinel shows whether chkdisk wrote diskneed: in constant quality mode, and when the
  // query fails, it stays at -5.
  constexpr std::int64_t untouched = -5;
  struct {
    const char* name;
    bool queryok;
    std::uint64_t freebytes;
    bool onepasscq;
    int result;
    std::int64_t diskneed;
  } cases[] = {
      {"3.6 GB free is too little", true, 3600000000, false, 540, need},
      {"3.63 GB free is too little", true, 3630000000, false, 540, need},
      {"3.7 GB free is enough", true, 3700000000, false, 0, need},
      {"constant quality to a full disk", true, 0, true, 0, untouched},
      {"the free space cannot be asked", false, 0, false, 0, untouched},
  };
  for (const auto& c : cases) {
    encparams p;
    p.bitrate = 4000000;
    encflags f;
    f.duration = 7200.0;
    f.onepasscq = c.onepasscq;
    f.diskneed = untouched;
    encpaths paths;
    paths.outdir = "out/";
    stagerec rec;
    std::string asked;
    // The last argument replaces the free-space query. It records which folder was asked and
    // answers with the case's byte count and success flag.
    chkdisk(rec, p, f, paths, [&](const std::string& dir, std::uint64_t& bytes) {
      asked = dir;
      bytes = c.freebytes;
      return c.queryok;
    });
    EXPECT_EQ(rec.result, c.result) << c.name;
    EXPECT_EQ(f.diskneed, c.diskneed) << c.name;
    // The folder is asked in every case, constant quality included.
    EXPECT_EQ(asked, "out/") << c.name;
  }
}

// 3 bit/s × 2.5 s = 7.5 bits, which rounds to 8; dividing by 8 gives 1 byte, and 100 free bytes
// pass.
TEST(ChkDisk, DiskNeedRoundsHalfAwayFromZeroThenDividesBy8) {
  encparams p;
  p.bitrate = 3;
  encflags f;
  f.duration = 2.5;  // 7.5 bits round to 8: one byte
  encpaths paths;
  stagerec rec;
  std::string asked;
  chkdisk(rec, p, f, paths, [&](const std::string& dir, std::uint64_t& bytes) {
    asked = dir;
    bytes = 100;
    return true;
  });
  EXPECT_EQ(f.diskneed, 1);
  EXPECT_EQ(rec.result, 0);
  // An empty outdir asks ".".
  EXPECT_EQ(asked, ".");  // no folder: the current folder
}

TEST(ChkDisk, AsksTheFileSystem) {
  std::uint64_t bytes = 0;
  EXPECT_TRUE(diskfree(std::filesystem::temp_directory_path().string(), bytes));
  EXPECT_GT(bytes, 0u);
  EXPECT_FALSE(diskfree("/no/such/folder/", bytes));

  // An output folder that cannot be asked skips the check.
  encparams p;
  // 2 Gbit/s for 1e9 s would fill any disk, so a result of 0 shows that a failed query skips the
  // check. This call passes no query argument.
  p.bitrate = 2000000000;
  encflags f;
  f.duration = 1e9;
  encpaths paths;
  paths.outdir = "/no/such/folder/";
  stagerec rec;
  chkdisk(rec, p, f, paths);
  EXPECT_EQ(rec.result, 0);
}

// Both ends count, so 150..249 gives nframes 100.
encparams range(int first, int last) {
  encparams p;
  p.firstframe = first;
  p.lastframe = last;
  p.nframes = last - first + 1;
  return p;
}

// Frames before the first zone take factor 1.0. Each zone's factor runs from its start up to one
// before the next start, and the last zone runs to the range's end; a zone starting before the
// range still covers frames 150..199 here.
TEST(SetZones, EachZoneRunsToTheNextStart) {
  struct zone {
    int start;
    float factor;
  };
  struct {
    const char* name;
    int first, last;
    std::vector<zone> zones;
    std::vector<std::pair<int, float>> expect;  // (first frame, factor) of runs to the end
  } cases[] = {
      {"two zones", 0, 299, {{100, 0.5f}, {200, 2.0f}}, {{0, 1.0f}, {100, 0.5f}, {200, 2.0f}}},
      {"no zones", 0, 99, {}, {{0, 1.0f}}},
      {"range inside a zone", 150, 249, {{100, 0.5f}, {200, 2.0f}}, {{150, 0.5f}, {200, 2.0f}}},
      {"zones past the range", 0, 49, {{100, 0.5f}, {200, 2.0f}}, {{0, 1.0f}}},
      // A zone whose next start lies before its own sets nothing.
      {"descending starts", 0, 299, {{200, 2.0f}, {100, 0.5f}}, {{0, 1.0f}, {100, 0.5f}}},
      {"last zone from frame 0", 0, 99, {{0, 3.0f}}, {{0, 3.0f}}},
  };
  for (const auto& c : cases) {
    zonetab z;
    z.count = static_cast<int>(c.zones.size());
    for (std::size_t k = 0; k < c.zones.size(); ++k) {
      z.start[k] = c.zones[k].start;
      z.factor[k] = c.zones[k].factor;
    }
    const encparams p = range(c.first, c.last);
    framearray<float> zf;
    // zf is indexed by absolute frame numbers first..last.
    zf.alloc(c.first, c.last);
    setzones(z, p, zf);
    for (std::size_t r = 0; r < c.expect.size(); ++r) {
      // A run ends one frame before the next run starts, or at the range's last frame. With two
      // zones the runs are 0..99, 100..199 and 200..299.
      const int end = r + 1 < c.expect.size() ? c.expect[r + 1].first - 1 : c.last;
      for (int f = c.expect[r].first; f <= end; ++f)
        ASSERT_EQ(zf[f], c.expect[r].second) << c.name << " frame " << f;
    }
  }
}

TEST(SetZones, OnlyTheZonesTheListDelivered) {
  // The list announces three zones but holds two; a third start left over in the table is ignored.
  testing::runsettings r;
  // "*ZONE 3" announces three zones but only two pairs follow, and count ends up as 2.
  ASSERT_EQ(r.run({"*ZONE 3", "10 2.0", "20 0.5"}), 0);
  EXPECT_EQ(r.s->zones.count, 2);
  r.s->zones.start[2] = 30;
  r.s->zones.factor[2] = 4.0f;
  const encparams p = range(0, 39);
  framearray<float> zf;
  zf.alloc(0, 39);
  // Because setzones reads only count entries, frames 30..39 keep 0.5 instead of 4.0.
  setzones(r.s->zones, p, zf);
  EXPECT_EQ(zf[9], 1.0f);
  EXPECT_EQ(zf[10], 2.0f);
  EXPECT_EQ(zf[19], 2.0f);
  EXPECT_EQ(zf[20], 0.5f);
  EXPECT_EQ(zf[39], 0.5f);
}

struct pscase {
  int width, height;
  int first, last;
};

// Each run gets its own heap encsettings, the case's frame range and size, and panscan switched
// on.
struct psrun {
  std::unique_ptr<encsettings> s = std::make_unique<encsettings>();
  encparams p;
  encflags f;

  explicit psrun(const pscase& c) {
    p = range(c.first, c.last);
    p.width = c.width;
    p.height = c.height;
    f.panscan = true;
  }
  // entry marks the frame present and stores the offsets cast to int16_t.
  void entry(int frame, int h, int v) {
    s->pstab.present[frame] = 0xFF;
    s->pstab.hoff[frame] = static_cast<int16_t>(h);
    s->pstab.voff[frame] = static_cast<int16_t>(v);
  }
};

// In these cases the limit equals eight times the dimension: 720 gives ±5760, 704 gives ±5632, 576
// gives ±4608 and 480 gives ±3840. A height of 720 forces the vertical offset to 0.
TEST(FillPanScan, OffsetsClampedToThePicture) {
  struct {
    pscase pic;
    int h, v;  // offsets given
    int hout, vout;
  } cases[] = {
      {{720, 576, 0, 9}, 9000, -5000, 5760, -4608},
      {{720, 576, 0, 9}, -9000, 5000, -5760, 4608},
      {{704, 480, 0, 9}, 6000, 4000, 5632, 3840},
      {{704, 480, 0, 9}, -100, 200, -100, 200},
      {{720, 720, 0, 9}, 100, 200, 100, 0},  // other heights: no vertical offset
  };
  for (const auto& c : cases) {
    psrun r(c.pic);
    r.entry(0, c.h, c.v);
    fillpanscan(*r.s, r.p, r.f);
    EXPECT_TRUE(r.f.panscan);
    EXPECT_EQ(r.s->pstab.hoff[0], c.hout) << c.pic.width << "x" << c.pic.height;
    EXPECT_EQ(r.s->pstab.voff[0], c.vout) << c.pic.width << "x" << c.pic.height;
    // Frame 9 has no entry, so it takes frame 0's clamped value.
    EXPECT_EQ(r.s->pstab.hoff[9], c.hout);  // carried forward
  }
}

// These widths switch panscan off and leave the table as read.
TEST(FillPanScan, OtherWidthsSwitchItOff) {
  for (int width : {1920, 352, 768}) {
    psrun r({width, 576, 0, 9});
    r.entry(0, 9000, 0);
    fillpanscan(*r.s, r.p, r.f);
    EXPECT_FALSE(r.f.panscan) << width;
    EXPECT_EQ(r.s->pstab.hoff[0], 9000) << width;  // left as read
  }
  psrun off({720, 576, 0, 9});
  off.f.panscan = false;
  off.entry(0, 9000, 0);
  // With panscan already off, nothing is carried forward, so frame 1 stays 0.
  fillpanscan(*off.s, off.p, off.f);
  EXPECT_EQ(off.s->pstab.hoff[1], 0);
}

// Frames before the first entry get (0, 0), and each listed frame's offsets hold until the next
// listed frame.
TEST(FillPanScan, PositionsCarryForwardToTheNextListedFrame) {
  psrun r({720, 576, 0, 99});
  r.entry(10, 100, -10);
  r.entry(50, 500, -50);
  fillpanscan(*r.s, r.p, r.f);
  const panscantab& t = r.s->pstab;
  for (int f = 0; f <= 99; ++f) {
    const int h = f < 10 ? 0 : f < 50 ? 100 : 500;
    ASSERT_EQ(t.hoff[f], h) << f;
    ASSERT_EQ(t.voff[f], -h / 10) << f;
  }
  EXPECT_EQ(t.hoff[100], 0);  // beyond the range: untouched

  // The first frame keeps its own entry, (0, 0) when it has none.
  psrun late({720, 576, 20, 30});
  late.entry(10, 100, -10);
  late.entry(25, 300, -30);
  fillpanscan(*late.s, late.p, late.f);
  EXPECT_EQ(late.s->pstab.hoff[20], 0);
  EXPECT_EQ(late.s->pstab.hoff[24], 0);
  EXPECT_EQ(late.s->pstab.hoff[30], 300);
}

TEST(SideTables, ASourceLongerThanTheTablesGrowsThem) {
  // 640000 frames are numbered 0..639999; this source has 700001 frames.
  psrun r({720, 576, 600000, 700000});
  r.entry(639999, 123, 45);
  // Growing to 700001 entries adds zeroed chapter flags and keeps the entry at 639999, which
  // fillpanscan then carries to frame 700000.
  sizesidetables(*r.s, 700001);
  EXPECT_EQ(r.s->chapflags.size(), 700001u);
  EXPECT_EQ(r.s->chapflags[700000], 0);
  r.s->chapflags[700000] = 1;  // the set-up marks the last frame with *LASTIFRAME
  fillpanscan(*r.s, r.p, r.f);
  EXPECT_EQ(r.s->pstab.hoff[700000], 123);
  EXPECT_EQ(r.s->pstab.voff[700000], 45);

  // fillpanscan covers its range on its own; the tables never shrink.
  psrun alone({720, 576, 0, 650000});
  alone.entry(5, 7, 0);
  // fillpanscan alone grows the tables to 650001 entries. A later smaller sizesidetables call
  // leaves every table at that size.
  fillpanscan(*alone.s, alone.p, alone.f);
  EXPECT_EQ(alone.s->pstab.hoff[650000], 7);
  sizesidetables(*alone.s, 10);
  EXPECT_EQ(alone.s->pstab.present.size(), 650001u);
  EXPECT_EQ(alone.s->chapflags.size(), 650001u);
}

}  // namespace
}  // namespace ostrel
