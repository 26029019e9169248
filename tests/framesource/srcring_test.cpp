// The input ring's records and the values every pass starts from.
#include <gtest/gtest.h>

#include "framesource/srcring.h"

namespace ostrel {
namespace {

// ringstart(ring, 100, 249) resets the per-pass fields to values taken from the frame range and
// the ring size. It leaves the running complexity and activity totals and ringsize as they were.
TEST(SrcRing, StartOfPassValues) {
  srcring ring;
  ring.ringsize = 36;
  // Values left over from an earlier pass.
  ring.fillslot = 17;
  ring.gopbase = 4;
  ring.nextframe = 999;
  ring.toscore = 3;
  ring.readahead = 1;
  ring.scoreindex = 200;
  ring.scorecursor = 9;
  ring.chapcursor = 77;
  ring.scoredframe = 76;
  ring.prevgoplen = 12;
  ring.cplxtotal = 5000;
  ring.acttotal[3] = 42;
  ring.scdhist.d[1][2] = 8;
  ringstart(ring, 100, 249);
  // gopbase takes the ring size, 36 here, rather than keeping its leftover value of 4.
  EXPECT_EQ(ring.gopbase, 36);
  EXPECT_EQ(ring.fillslot, 1);
  EXPECT_EQ(ring.firstframe, 100);
  EXPECT_EQ(ring.lastframe, 249);
  EXPECT_EQ(ring.nextframe, 100);
  // The range is inclusive at both ends, so 249 - 100 + 1 = 150 frames are still to be scored.
  EXPECT_EQ(ring.toscore, 150);
  EXPECT_EQ(ring.readahead, 0);
  EXPECT_EQ(ring.scoreindex, 1);
  EXPECT_EQ(ring.scorecursor, 1);
  EXPECT_EQ(ring.chapcursor, 100);
  EXPECT_EQ(ring.scoredframe, 100);
  EXPECT_EQ(ring.prevgoplen, 0);
  for (const auto& plane : ring.scdhist.d)
    for (int32_t d : plane) EXPECT_EQ(d, 0);
  // The running totals are not part of the reset.
  EXPECT_EQ(ring.cplxtotal, 5000);
  EXPECT_EQ(ring.acttotal[3], 42);
  EXPECT_EQ(ring.ringsize, 36);
}

// Each table has one more entry than there are slots, so the highest slot number is itself a valid
// index.
TEST(SrcRing, TablesCoverEveryRingSlotAndScoreEntry) {
  srcring ring;
  scorerings rings;
  EXPECT_EQ(ring.yoff.size(), static_cast<std::size_t>(maxringslots) + 1);  // slots 1..112
  EXPECT_EQ(ring.acttotal.size(), static_cast<std::size_t>(maxringslots) + 1);
  EXPECT_EQ(rings.score.size(), static_cast<std::size_t>(scoreslots) + 1);  // entries 1..216
  EXPECT_EQ(rings.complexity.size(), static_cast<std::size_t>(scoreslots) + 1);
}

TEST(SrcRing, FrameInfoRecordsAreZeroWithTheirMacroblockEntries) {
  const int mbcount = 45 * 36;  // 720 x 576
  // Both the records and each record's macroblock vector get one spare entry. That makes record
  // 112 and macroblock mbcount valid indexes.
  std::vector<frameinfo> info = makeframeinfo(112, mbcount);
  ASSERT_EQ(info.size(), 113u);
  for (std::size_t k = 1; k < info.size(); ++k) {
    ASSERT_EQ(info[k].mb.size(), static_cast<std::size_t>(mbcount) + 1);
    EXPECT_EQ(info[k].mb[mbcount].activity, 0);
    EXPECT_EQ(info[k].mb[1].fielddct, 0);
    EXPECT_EQ(info[k].fieldpct, 0);
    EXPECT_EQ(info[k].interlaced, 0);
    // rowact must hold at least maxmbrows + 1 entries for this index to be in range.
    EXPECT_EQ(info[k].rowact[maxmbrows], 0);
  }
}

TEST(SrcRing, PerFrameArraysAreIndexedByFrameNumber) {
  srcarrays a;
  // Only 150 entries are allocated, yet frames 100..249 are used as indexes directly, so the
  // arrays must offset by the first frame.
  a.alloc(100, 249);
  EXPECT_EQ(a.srcsums.size(), 150u);
  EXPECT_EQ(a.cutflags.size(), 150u);
  a.srcsums[100] = 1;
  a.srcsums[249] = 2;
  a.cutflags[249] = -1;
  EXPECT_EQ(a.srcsums[100], 1);
  EXPECT_EQ(a.srcsums[249], 2);
  EXPECT_EQ(a.lumasums[150], 0);
  EXPECT_EQ(a.cutflags[249], -1);
  // 150 frames + 3 GOPs, plus one spare entry, gives 154.
  EXPECT_EQ(a.gopactindex.size(), 154u);  // GOPs 1..frames + 3
}

TEST(SrcRing, FingerprintBlockSitsAtTheCentre) {
  struct {
    int width, height, x, y;
  } cases[] = {{720, 576, 352, 288}, {720, 480, 352, 240}, {1920, 1088, 960, 544},
               {352, 240, 176, 112}, {16, 16, 0, 0}};
  // In every case each coordinate is half the dimension rounded down to a multiple of 16. For
  // example, 720 / 2 = 360 gives 352, 240 / 2 = 120 gives 112, and 16 / 2 = 8 gives 0.
  for (const auto& c : cases) {
    const blockpos p = fingerprintpos(c.width, c.height);
    EXPECT_EQ(p.x, c.x) << c.width;
    EXPECT_EQ(p.y, c.y) << c.height;
  }
}

}  // namespace
}  // namespace ostrel
