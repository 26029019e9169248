// The GOP end decision: the split, legal-length and smoothing tables over their boundaries, and
// decisions on hand-made score and complexity rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "encoder/core/records.h"
#include "framesource/gopend.h"
#include "framesource/scenescore.h"

namespace ostrel {
namespace {

TEST(GopTable, EveryEntryByBCount) {
  // Entries n = 1..36, typed from the split table.
  const std::vector<int> b0 = {1,  2,  3,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,
                               10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
  const std::vector<int> b1 = {1,  2,  3,  2,  4,  4,  4,  4,  6,  6,  6,  6,  8,  8,  8,  8,  10, 10,
                               10, 10, 12, 12, 12, 12, 14, 14, 14, 14, 14, 14, 18, 18, 18, 18, 18, 18};
  const std::vector<int> b2 = {1,  2,  3,  3,  3,  3,  3,  3,  6,  6,  6,  6,  9,  9,  9,  9,  9,  9,
                               12, 12, 12, 12, 12, 12, 15, 15, 15, 15, 15, 15, 18, 18, 18, 18, 18, 18};
  for (int n = 1; n <= 36; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    EXPECT_EQ(goptable(n, 0), b0[i]) << n;
    EXPECT_EQ(goptable(n, 1), b1[i]) << n;
    EXPECT_EQ(goptable(n, 2), b2[i]) << n;
    EXPECT_EQ(goptable(n, 3), b2[i]) << n;
  }
  // Outside the table: the nearest entry.
  EXPECT_EQ(goptable(0, 2), 1);
  EXPECT_EQ(goptable(-5, 1), 1);
  EXPECT_EQ(goptable(37, 1), 18);
  EXPECT_EQ(goptable(1000, 0), 18);
}

struct legalcase {
  int b;
  bool closed;
  int n;
  int expect;
};

// The first and last n of every range of the legal-length table.
const legalcase legalcases[] = {
    {0, false, 1, 1},   {0, false, 3, 3},   {0, false, 4, 2},   {0, false, 5, 3},
    {0, false, 6, 3},   {0, false, 7, 4},   {0, true, 9, 5},    {0, true, 10, 5},
    {0, true, 71, 36},  {0, false, 72, 36},
    {1, false, 1, 1},   {1, false, 2, 2},   {1, false, 3, 3},   {1, false, 4, 2},
    {1, false, 5, 4},   {1, false, 8, 4},   {1, false, 9, 6},   {1, false, 12, 6},
    {1, false, 13, 8},  {1, false, 16, 8},  {1, false, 17, 10}, {1, false, 20, 10},
    {1, false, 21, 12}, {1, false, 24, 12}, {1, false, 25, 14}, {1, false, 30, 14},
    {1, false, 31, 16}, {1, false, 34, 16}, {1, false, 35, 18}, {1, false, 38, 18},
    {1, false, 39, 20}, {1, false, 66, 32}, {1, false, 67, 34}, {1, false, 70, 34},
    {1, false, 71, 36}, {1, false, 72, 36},
    {1, true, 1, 1},    {1, true, 3, 3},    {1, true, 4, 2},    {1, true, 5, 5},
    {1, true, 8, 5},    {1, true, 9, 7},    {1, true, 12, 7},   {1, true, 13, 9},
    {1, true, 16, 9},   {1, true, 17, 11},  {1, true, 20, 11},  {1, true, 21, 13},
    {1, true, 24, 13},  {1, true, 25, 15},  {1, true, 30, 15},  {1, true, 31, 17},
    {1, true, 34, 17},  {1, true, 35, 19},  {1, true, 38, 19},  {1, true, 62, 31},
    {1, true, 63, 33},  {1, true, 66, 33},  {1, true, 67, 35},  {1, true, 72, 35},
    {2, false, 1, 1},   {2, false, 2, 2},   {2, false, 3, 3},   {2, false, 8, 3},
    {2, false, 9, 6},   {2, false, 12, 6},  {2, false, 13, 9},  {2, false, 18, 9},
    {2, false, 19, 12}, {2, true, 24, 12},  {2, true, 25, 15},  {2, true, 61, 33},
    {2, true, 66, 33},  {2, true, 67, 36},  {2, false, 72, 36},
    {3, false, 1, 1},   {3, false, 3, 3},   {3, false, 4, 2},   {3, false, 5, 2},
    {3, false, 6, 4},   {3, false, 8, 4},   {3, false, 9, 6},   {3, false, 12, 6},
    {3, false, 13, 9},  {3, false, 18, 9},  {3, false, 19, 12}, {3, false, 72, 36},
    {3, true, 3, 3},    {3, true, 4, 4},    {3, true, 5, 4},    {3, true, 8, 4},
    {3, true, 9, 6},    {3, true, 13, 9},   {3, true, 67, 36},  {3, true, 72, 36},
};

TEST(GopLegal, TableBoundaries) {
  for (const legalcase& c : legalcases)
    EXPECT_EQ(goplegal(c.n, c.b, 99, 99, c.closed), c.expect)
        << "B " << c.b << (c.closed ? " closed" : " open") << " n " << c.n;
}

TEST(GopLegal, ShapeOfEveryEntry) {
  // Never longer than the distance; with one B picture closed GOPs odd and open GOPs even from
  // n = 5 on; with two or three B pictures multiples of 3 from n = 9 on; never shorter as n grows
  // in the columns whose ranges only rise.
  for (int b = 0; b <= 3; ++b)
    for (bool closed : {false, true}) {
      int prev = 0;
      for (int n = 1; n <= 72; ++n) {
        const int v = goplegal(n, b, 99, 99, closed);
        SCOPED_TRACE(testing::Message() << "B " << b << " closed " << closed << " n " << n);
        EXPECT_GE(v, 1);
        EXPECT_LE(v, n);
        if (b == 1 && n >= 5) {
          EXPECT_EQ(v % 2, closed ? 1 : 0);
        }
        if (b >= 2 && n >= 9) {
          EXPECT_EQ(v % 3, 0);
        }
        if (n >= 9) {
          EXPECT_GE(v, prev);
        }
        prev = v;
      }
    }
}

TEST(GopLegal, CapAndOtherBCounts) {
  EXPECT_EQ(goplegal(72, 2, 15, 15, false), 15);
  EXPECT_EQ(goplegal(20, 2, 15, 15, false), 12);  // fixed GOP of 15, B 2, cut 20 ahead
  EXPECT_EQ(goplegal(30, 1, 15, 15, true), 15);
  EXPECT_EQ(goplegal(20, 4, 12, 15, false), 12);  // another B count keeps the length
  EXPECT_EQ(goplegal(20, -1, 18, 15, false), 15);  // ... capped at the maximum
  EXPECT_EQ(goplegal(0, 1, 9, 9, false), 1);       // n outside 1..72: the nearest entry
  EXPECT_EQ(goplegal(500, 1, 99, 99, false), 36);
}

struct smoothcase {
  int prev, length, b;
  bool closed;
  int expect;
};

const smoothcase smoothcases[] = {
    // After a GOP of 6: only a length of exactly 18.
    {6, 18, 0, false, 17}, {6, 18, 1, false, 16}, {6, 18, 1, true, 17}, {6, 18, 2, false, 15},
    {6, 18, 2, true, 16},  {6, 18, 3, false, 17}, {6, 18, 3, true, 17}, {6, 17, 2, false, 17},
    {6, 19, 2, false, 19},
    // After 7: 17 or more.
    {7, 17, 0, false, 16}, {7, 18, 1, false, 16}, {7, 17, 1, true, 15}, {7, 17, 2, false, 15},
    {7, 18, 2, true, 16},  {7, 17, 3, false, 16}, {7, 17, 3, true, 16}, {7, 16, 2, false, 16},
    // After 8: 16 or more.
    {8, 16, 0, false, 15}, {8, 16, 1, false, 14}, {8, 17, 1, true, 15}, {8, 16, 2, false, 15},
    {8, 16, 2, true, 13},  {8, 18, 3, false, 15}, {8, 16, 3, true, 15}, {8, 15, 1, false, 15},
    // After 9: 15 or more.
    {9, 15, 0, false, 14}, {9, 15, 1, false, 14}, {9, 15, 1, true, 13}, {9, 15, 2, false, 12},
    {9, 18, 2, true, 13},  {9, 15, 3, false, 14}, {9, 15, 3, true, 13}, {9, 14, 2, false, 14},
    // Other previous lengths and B counts leave the length.
    {5, 18, 2, false, 18}, {10, 18, 2, false, 18}, {0, 18, 2, true, 18}, {6, 18, 4, false, 18},
    {9, 15, -1, false, 15},
};

TEST(GopSmooth, TableBoundaries) {
  for (const smoothcase& c : smoothcases) {
    int32_t memory = c.prev;
    EXPECT_EQ(gopsmooth(c.length, c.b, c.closed, memory), c.expect)
        << "after " << c.prev << ": " << c.length << " B " << c.b << (c.closed ? " closed" : " open");
    EXPECT_EQ(memory, c.expect);  // the length is recorded for the next GOP
  }
}

TEST(GopWindow, TwiceTheLongestGop) {
  gopcfg a;  // automatic, up to 15
  EXPECT_EQ(gopwindow(100, a), 30);
  EXPECT_EQ(gopwindow(7, a), 7);
  gopcfg f;
  f.autogop = false;
  f.goplen = 36;
  EXPECT_EQ(gopwindow(100, f), 72);
  EXPECT_EQ(gopmaxlen(f), 36);
}

TEST(GopConfig, FromTheRunRecords) {
  encparams p;
  encflags f;
  p.autogoplen = 12;
  p.goplen = 24;
  p.bframes = 1;
  p.maxbframes = 3;
  f.autogop = false;
  f.closedgops = true;
  f.dvsource = true;
  f.interlaced = true;
  const gopcfg c = gopcfgof(p, f);
  EXPECT_FALSE(c.autogop);
  EXPECT_EQ(c.automax, 12);
  EXPECT_EQ(c.goplen, 24);
  EXPECT_EQ(c.bframes, 1);
  EXPECT_EQ(c.maxb, 3);
  EXPECT_TRUE(c.closedgops && c.dvsource && c.interlaced);
}

// Hand-made rings: every frame from the cursor on gets complexity `cplx`, except the listed
// offsets j (from the GOP's first frame), which get their own score and complexity.
struct ringsetup {
  int cursor = 1;
  int wrap = scoreslots;
  int32_t cplx = 10;
  std::map<int, std::pair<int32_t, int32_t>> at;  // j -> (score, complexity)
  int prevlen = 0;
  int scored = 0;  // frames from the cursor on that the reader has scored; 0: the whole window
  bool lastscored = false;  // the scored frames end with the range's last frame
};

struct decided {
  gopdecision d;
  int cursor;
  int prevlen;
  std::vector<int32_t> actindex;
};

decided decide(const ringsetup& s, const gopcfg& cfg, int window, int counter = 1,
               bool second = false) {
  srcring ring;
  ring.ringsize = 112;
  ringstart(ring, 0, 999);
  ring.scorecursor = s.cursor;
  ring.prevgoplen = s.prevlen;
  // The score index follows the scored frames; the last frame's score sits at the index itself.
  const int scored = s.scored > 0 ? s.scored : std::max(window, 1);
  ring.scoreindex = (s.cursor - 1 + scored - (s.lastscored ? 1 : 0)) % s.wrap + 1;
  if (s.lastscored) ring.toscore = 1;
  scorerings rings;
  for (int j = 0; j < s.wrap; ++j) {
    const auto slot = static_cast<std::size_t>((s.cursor - 1 + j) % s.wrap + 1);
    rings.complexity[slot] = s.cplx;
    const auto it = s.at.find(j);
    if (it != s.at.end()) {
      rings.score[slot] = it->second.first;
      rings.complexity[slot] = it->second.second;
    }
  }
  srcarrays arrays;
  arrays.alloc(0, 999);
  const gopdecision d = gopdecide(ring, rings, arrays, cfg, window, counter, second, s.wrap);
  return {d, ring.scorecursor, ring.prevgoplen, arrays.gopactindex};
}

gopcfg autocfg(int max = 15) {
  gopcfg c;
  c.autogop = true;
  c.automax = max;
  return c;
}

gopcfg fixedcfg(int len, int b) {
  gopcfg c;
  c.autogop = false;
  c.goplen = len;
  c.bframes = b;
  return c;
}

struct decidecase {
  const char* what;
  gopcfg cfg;
  ringsetup rings;
  int window;
  int counter;
  gopdecision expect;
};

std::vector<decidecase> decidecases() {
  std::vector<decidecase> v;
  ringsetup busy;  // complexity 20: class 3, one B picture
  busy.cplx = 20;
  v.push_back({"automatic, no cut in 30, first GOP: closed, 14 made odd", autocfg(), busy, 30, 0, {15, 1, true, 20}});
  v.push_back({"automatic, no cut in 30, later GOP: open 14", autocfg(), busy, 30, 1, {14, 1, false, 20}});
  ringsetup cutfirst = busy;
  cutfirst.at[0] = {16, 20};
  v.push_back({"first frame is a cut: closed", autocfg(), cutfirst, 30, 3, {15, 1, true, 20}});
  ringsetup chapter = busy;
  chapter.at[0] = {chapterscore, 20};
  v.push_back({"first frame is a chapter: closed", autocfg(), chapter, 30, 3, {15, 1, true, 20}});
  gopcfg closedauto = autocfg();
  closedauto.closedgops = true;
  v.push_back({"*CLOSEDGOPS: closed", closedauto, busy, 30, 3, {15, 1, true, 20}});
  ringsetup cut20;
  cut20.at[20] = {40, 300};
  v.push_back({"fixed 15 with 2 B, cut 20 ahead", fixedcfg(15, 2), cut20, 30, 1, {12, 2, false, 12}});
  ringsetup cut1;
  cut1.at[1] = {16, 0};
  v.push_back({"cut right after the first frame: one frame", autocfg(), cut1, 30, 1, {1, 2, false, 1}});
  v.push_back({"cut right after the first frame, fixed", fixedcfg(12, 2), cut1, 30, 1, {1, 2, false, 1}});
  ringsetup cut15 = busy;
  cut15.at[15] = {16, 0};
  v.push_back({"cut exactly at the longest GOP", autocfg(), cut15, 30, 1, {15, 1, false, 18}});
  ringsetup cut16 = busy;
  cut16.at[16] = {16, 0};
  v.push_back({"cut one beyond the longest GOP: split", autocfg(), cut16, 30, 1, {8, 1, false, 20}});
  ringsetup quiet;
  quiet.cplx = 0;
  v.push_back({"window 1: one frame", autocfg(), quiet, 1, 1, {1, 2, false, 1}});
  v.push_back({"window 0: one frame", fixedcfg(15, 2), quiet, 0, 1, {1, 2, false, 1}});
  v.push_back({"window shorter than the GOP, no cut", fixedcfg(15, 2), quiet, 7, 1, {7, 2, false, 1}});
  ringsetup late;  // frames beyond the longest GOP and the cut frame do not count
  late.at[25] = {20, 5000};
  for (int j = 16; j < 25; ++j) late.at[j] = {0, 1000};
  v.push_back({"complexity of the first 15 frames only, fixed", fixedcfg(15, 2), late, 30, 1, {15, 2, false, 10}});
  v.push_back({"complexity of the first 15 frames only, automatic", autocfg(), late, 30, 1, {15, 2, false, 10}});
  ringsetup heavy;
  heavy.cplx = 500;
  v.push_back({"fixed: activity index at most 32", fixedcfg(15, 2), heavy, 30, 1, {15, 2, false, 32}});
  return v;
}

TEST(GopDecide, Cases) {
  for (const decidecase& c : decidecases()) {
    SCOPED_TRACE(c.what);
    const decided r = decide(c.rings, c.cfg, c.window, c.counter);
    EXPECT_EQ(r.d.length, c.expect.length);
    EXPECT_EQ(r.d.bcount, c.expect.bcount);
    EXPECT_EQ(r.d.closed, c.expect.closed);
    EXPECT_EQ(r.d.activity, c.expect.activity);
    EXPECT_EQ(r.cursor, (c.rings.cursor - 1 + r.d.length) % c.rings.wrap + 1);
    EXPECT_EQ(r.actindex[static_cast<std::size_t>(c.counter + 1)], c.expect.activity);
  }
}

TEST(GopDecide, ClassesOfAutomaticGops) {
  // No cut in a window of 30 with a longest GOP of 15: the mean complexity is the frames' own.
  struct cc {
    int32_t m;
    bool laced;
    int b;
  };
  const cc cases[] = {{0, false, 3},    {3, false, 3},   {4, false, 2},   {15, false, 2},
                      {16, false, 1},   {119, false, 1}, {120, false, 1}, {600, false, 1},
                      {16, true, 2},    {27, true, 2},   {28, true, 1},   {3, true, 3}};
  for (const cc& c : cases) {
    gopcfg cfg = autocfg();
    cfg.maxb = 3;
    cfg.interlaced = c.laced;
    cfg.bframes = 0;  // plays no part with automatic GOPs
    ringsetup s;
    s.cplx = c.m;
    const decided r = decide(s, cfg, 30);
    EXPECT_EQ(r.d.bcount, c.b) << "m " << c.m << (c.laced ? " interlaced" : "");
    EXPECT_EQ(r.d.activity, std::clamp(c.m, 1, 32)) << "m " << c.m;
    cfg.interlaced = false;
    cfg.dvsource = c.laced;
    EXPECT_EQ(decide(s, cfg, 30).d.bcount, c.b) << "m " << c.m << " DV";
  }
}

TEST(GopDecide, OneBPictureLengthsFitTheLongestGop) {
  // Longest GOP 8, no cut in 16 frames: entry 8; open keeps 8, closed 9 comes down to 7. Longest
  // 9, 18 frames: entry 10; open 10 comes down to 8, closed 11 to 9.
  ringsetup busy;
  busy.cplx = 20;
  EXPECT_EQ(decide(busy, autocfg(8), 16, 1).d.length, 8);
  EXPECT_EQ(decide(busy, autocfg(8), 16, 0).d.length, 7);
  EXPECT_EQ(decide(busy, autocfg(9), 18, 1).d.length, 8);
  EXPECT_EQ(decide(busy, autocfg(9), 18, 0).d.length, 9);
}

TEST(GopDecide, SmoothingAfterAShortGop) {
  ringsetup s;
  s.cplx = 5;  // two B pictures
  s.prevlen = 6;
  // Automatic, longest 18: 36 frames without a cut give 18, smoothed to 15 after a GOP of 6.
  decided r = decide(s, autocfg(18), 36);
  EXPECT_EQ(r.d.length, 15);
  EXPECT_EQ(r.prevlen, 15);
  EXPECT_EQ(r.cursor, 16);
  // Fixed GOP of 18: smoothed as well; of 24: not smoothed, and nothing recorded.
  s.at[18] = {30, 0};
  r = decide(s, fixedcfg(18, 2), 36);
  EXPECT_EQ(r.d.length, 15);
  EXPECT_EQ(r.prevlen, 15);
  r = decide(s, fixedcfg(24, 2), 48);
  EXPECT_EQ(r.d.length, 18);
  EXPECT_EQ(r.prevlen, 6);
}

TEST(GopDecide, ScanWrapsWithTheReaderForm) {
  // Thread reader: rings of 216. The cut 10 frames on sits in slot 4; the next GOP starts there.
  ringsetup t;
  t.cursor = 210;
  t.at[10] = {50, 0};
  decided r = decide(t, autocfg(), 30);
  EXPECT_EQ(r.d.length, 10);
  EXPECT_EQ(r.cursor, 4);
  // Direct reader: the ring size, here 40.
  ringsetup d;
  d.cursor = 35;
  d.wrap = 40;
  d.at[8] = {50, 0};
  r = decide(d, autocfg(), 30);
  EXPECT_EQ(r.d.length, 8);
  EXPECT_EQ(r.cursor, 3);
}

// The frame the reader read last is scored by its next call: its entry still holds the score of a
// frame one ring earlier, which must not end the GOP. The range's last frame is scored at once.
TEST(GopDecide, OnlyScoredFramesEndAGop) {
  ringsetup s;
  s.cplx = 5;
  s.at[23] = {chapterscore, 5};  // an old chapter in the entry after the scored ones
  s.scored = 23;
  EXPECT_EQ(decide(s, fixedcfg(24, 2), 24).d.length, 24);
  s.scored = 24;  // scored by now: the GOP ends at it
  EXPECT_EQ(decide(s, fixedcfg(24, 2), 24).d.length, 23);
  // The last frame of the range, scored without a successor, ends the GOP before it.
  s.lastscored = true;
  s.scored = 24;
  EXPECT_EQ(decide(s, fixedcfg(24, 2), 24).d.length, 23);
  // A stale cut before the cursor's ring wraps (direct reader, ring of 24): the same.
  ringsetup d = s;
  d.wrap = 24;
  d.cursor = 20;
  d.lastscored = false;
  d.scored = 22;
  d.at = {{22, {50, 5}}};
  EXPECT_EQ(decide(d, fixedcfg(24, 2), 24).d.length, 24);
}

TEST(GopDecide, ActivityIndexEntry) {
  ringsetup s;
  s.cplx = 7;
  const decided first = decide(s, autocfg(), 30, 0, false);
  EXPECT_EQ(first.actindex[1], 7);
  EXPECT_EQ(first.actindex[2], 0);
  const decided second = decide(s, autocfg(), 30, 0, true);
  EXPECT_EQ(second.actindex[1], 0);
  EXPECT_EQ(second.actindex[2], 7);
  const decided later = decide(s, autocfg(), 30, 4, false);
  EXPECT_EQ(later.actindex[5], 7);
}

}  // namespace
}  // namespace ostrel
