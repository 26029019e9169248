// The scene-change score: the detector on hand-made analysis records (raw score and each
// suppression rule at its boundary), then scripted scenes through the scoring step with the
// reader's overrides and the scene-change list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framesource/scenescore.h"
#include "scenekit.h"

namespace ostrel {
namespace {

// One call of the detector, described by p's frame luma sum F, its activity total B, the
// macroblock luma change s (every macroblock of c differs from p by s x 256, so the texture
// change is s + 24) and the per-sample differences.
struct call {
  int32_t f = 1000;
  int64_t b = 1000;
  int32_t s = 0;
  int32_t y = 1, u = 1, v = 1;
};

class detector {
 public:
  detector() : info_(makeframeinfo(2, 4)) {
    ring_.ringsize = 2;
    ringstart(ring_, 0, 99);
  }
  int32_t operator()(const call& c) {
    info_[1].framesum = c.f;
    ring_.acttotal[1] = c.b;
    for (int k = 1; k <= 4; ++k) {
      info_[1].mb[static_cast<std::size_t>(k)].lumasum = 1000;
      info_[2].mb[static_cast<std::size_t>(k)].lumasum = 1000 + (k % 2 ? 256 : -256) * c.s;
    }
    ring_.scoreindex = ++index_;
    const int32_t score = scdscore(ring_, rings_, st_, info_, 1, 2, c.y, c.u, c.v);
    EXPECT_EQ(rings_.score[static_cast<std::size_t>(index_)], score);
    return score;
  }
  const scdstate& state() const { return st_; }

 private:
  srcring ring_;
  scorerings rings_;
  scdstate st_;
  std::vector<frameinfo> info_;
  int index_ = 0;
};

TEST(SceneScore, RawScoreFirstCallsAndTheFrameAfterACut) {
  detector d;
  const std::vector<std::pair<call, int32_t>> calls = {
      {{1000, 1000, 0, 1, 1, 100}, 0},  // raw 1; the first three calls always give 0
      {{3000, 1000, 0, 1, 1, 1}, 0},    // raw 99 + 99 = 198, level ratio 1.5: still call 2
      {{1000, 1000, 0, 1, 1, 1}, 0},    // raw 1
      {{1000, 1000, 0, 1, 1, 1}, 0},    // raw 0
      {{2000, 1000, 0, 50, 1, 1}, 1},   // Y 49/50: raw 1; level ratio 2000/1750 keeps it
      {{2000, 1000, 0, 1, 30, 1}, 99},  // Y 49 + 49, U 29/30: a cut
      {{2000, 1000, 0, 1, 1, 1}, 0},    // raw 59 (U 29 + 29), but the frame after a cut
      {{2000, 1000, 0, 1, 1, 1}, 0},    // raw 1, level steady: rule of the quiet scene
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(d(calls[i].first), calls[i].second) << "call " << i;
}

TEST(SceneScore, FirstTextureAverageIsTheStartValue) {
  detector d;
  d({1000, 1000, 17, 1, 1, 1});
  // T = 17 + 24 against the ring's start average of 24.
  EXPECT_FLOAT_EQ(d.state().prevtexratio, 41.0f / 24.0f);
  EXPECT_FALSE(d.state().texquiet);
  EXPECT_EQ(d.state().calls, 1);
  EXPECT_EQ(d.state().ringfill, 1);
}

// Four quiet calls, then a call whose Y difference rises to 11 (texture change s1 into the next
// frame), then the scored call: Y back to 1, raw score (11 - 1) + (11 - 1) = 20, with the given
// luma sum and activity total against averages that hold three calls of 1000.
struct rulecase {
  const char* what;
  int32_t f;
  int64_t b;
  int32_t s1;
  int32_t expect;
};

const rulecase rulecases[] = {
    {"level ratio 1137/1034 < 1.1, quiet, activity steady", 1137, 1000, 0, 0},
    {"level ratio 1139/1034 >= 1.1", 1139, 1000, 0, 20},
    {"activity ratio 1285/1071 < 1.2", 1010, 1285, 0, 0},
    {"activity ratio 1287/1071 >= 1.2", 1010, 1287, 0, 20},
    {"texture ratio 40/24 < 1.7: quiet", 1010, 1000, 16, 0},
    {"texture ratio 41/24 >= 1.7: not quiet", 1010, 1000, 17, 20},
    {"no activity at all against an active average: no division", 1010, 0, 0, 20},
    {"steady level 1006/1001 < 1.005, steady texture", 1006, 2000, 0, 0},
    {"level 1007/1001 >= 1.005", 1007, 2000, 0, 20},
    {"steady level, texture ratio 31/24 < 1.3", 1006, 2000, 7, 0},
    {"steady level, texture ratio 32/24 >= 1.3", 1006, 2000, 8, 20},
};

TEST(SceneScore, SuppressionRulesAtTheirBoundaries) {
  for (const rulecase& r : rulecases) {
    SCOPED_TRACE(r.what);
    detector d;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d({}), 0);
    EXPECT_EQ(d({1000, 1000, r.s1, 11, 1, 1}), 0);  // raw 1, and quiet
    EXPECT_EQ(d({r.f, r.b, 0, 1, 1, 1}), r.expect);
  }
}

TEST(SceneScore, StillAverageOfActivityCountsAsNoChange) {
  // Activity totals all 0: the activity ratio is 1, so a small level change in a quiet scene
  // is suppressed (the same call with an active average survives above).
  detector d;
  for (int i = 0; i < 4; ++i) d({1000, 0, 0, 1, 1, 1});
  d({1000, 0, 0, 11, 1, 1});
  EXPECT_EQ(d({1010, 0, 0, 1, 1, 1}), 0);
}

TEST(SceneScore, IdenticalFramesScoreZero) {
  detector d;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d({1000, 1000, 0, 0, 0, 0}), 0);
}

using test::decidegops;
using test::drawshot;
using test::passopts;
using test::passresult;
using test::scorepass;
using test::script;
using test::shot;
using test::yuvframe;

// 40 frames of a slowly panning picture with a hard cut to another picture at frame 20.
std::vector<yuvframe> cutscene(bool laced = false) {
  return script(40, [laced](int i, shot& s) {
    s.pan = laced ? 3 * i : i;
    s.laced = laced;
    if (i >= 20) {
      s.look = 2;
      s.level = 140;
    }
  });
}

// A still picture of level 200 whose frame 20 is brighter by `flash` (and its chroma by chroma).
std::vector<yuvframe> flashscene(int level, int flash, int chroma) {
  return script(40, [=](int i, shot& s) {
    s.pan = 0;
    s.noise = 1;
    s.level = level + (i == 20 ? flash : 0);
    s.chroma = i == 20 ? chroma : 0;
  });
}

std::vector<int> cutsof(const passresult& r) {
  std::vector<int> cuts;
  for (int f = r.arrays.cutflags.first(); f < r.arrays.cutflags.first() + static_cast<int>(r.arrays.cutflags.size()); ++f)
    if (r.arrays.cutflags[f] != 0) {
      EXPECT_EQ(r.arrays.cutflags[f], -1);
      cuts.push_back(f);
    }
  return cuts;
}

TEST(SceneScenes, HardCutStartsTheNewScene) {
  const passresult r = scorepass(cutscene());
  EXPECT_EQ(r.list, "      20\n");
  EXPECT_EQ(cutsof(r), std::vector<int>{20});
  for (int i = 0; i < 40; ++i) {
    if (i == 20) EXPECT_GE(r.score[static_cast<std::size_t>(i)], cutscore);
    else EXPECT_LT(r.score[static_cast<std::size_t>(i)], cutscore) << i;
  }
  // The last frame before the cut carries the large change out of it in its complexity.
  EXPECT_GT(r.complexity[19], 4 * r.complexity[18]);
  EXPECT_EQ(r.liststatus, 0);
}

TEST(SceneScenes, FadeIsNoCut) {
  // Down by 8 a frame over frames 10..26.
  const passresult r =
      scorepass(script(40, [](int i, shot& s) { s.level = 180 - 8 * std::clamp(i - 9, 0, 17); }));
  EXPECT_EQ(r.list, "");
  EXPECT_TRUE(cutsof(r).empty());
}

TEST(SceneScenes, MildFlashIsSuppressedStrongFlashIsOneCut) {
  // +10 luma and +3 chroma on a still picture: the raw scores of the flash and of the frame after
  // it are high, but level, activity and texture barely move.
  const passresult mild = scorepass(flashscene(200, 10, 3));
  EXPECT_EQ(mild.list, "");
  EXPECT_TRUE(cutsof(mild).empty());
  // A flash of twice the level: a cut at the flash, and the return after it is suppressed as
  // the frame after a cut.
  const passresult strong = scorepass(flashscene(100, 100, 0));
  EXPECT_EQ(strong.list, "      20\n");
  EXPECT_EQ(cutsof(strong), std::vector<int>{20});
}

TEST(SceneScenes, StronglyInterlacedFramesAreNeverCuts) {
  const passresult r = scorepass(cutscene(true));
  EXPECT_EQ(r.list, "");
  EXPECT_TRUE(cutsof(r).empty());
  EXPECT_LT(r.score[20], cutscore);
  // The frame after the overridden cut is still suppressed as the frame after a cut.
  EXPECT_EQ(r.score[21], 0);
}

TEST(SceneScenes, NoScdStillListsAndFlagsButCutsNoGop) {
  passopts o;
  o.noscd = true;
  passresult r = scorepass(cutscene(), o);
  EXPECT_EQ(r.list, "      20\n");
  EXPECT_EQ(cutsof(r), std::vector<int>{20});
  for (int32_t s : r.score) EXPECT_EQ(s, 0);
}

TEST(SceneScenes, ChaptersForceTheScoreAndListOnlyDetectedCuts) {
  passopts o;
  o.chapters = {10, 20, 39};
  const passresult r = scorepass(cutscene(), o);
  EXPECT_EQ(r.list, "      20\n");
  EXPECT_EQ(cutsof(r), std::vector<int>{20});
  EXPECT_EQ(r.score[10], chapterscore);
  EXPECT_EQ(r.score[20], chapterscore);
  EXPECT_EQ(r.score[39], chapterscore);  // the last frame, by the last-frame rule
  EXPECT_EQ(r.complexity[39], 0);
  EXPECT_LT(r.score[11], cutscore);
}

TEST(SceneScenes, ListLinesCarrySourceFrameNumbers) {
  // Three scenes in a range that starts at source frame 1234550: cuts at 1234570 and 1234590.
  passopts o;
  o.first = 1234550;
  const passresult r = scorepass(script(60,
                                        [](int i, shot& s) {
                                          s.look = static_cast<uint32_t>(1 + i / 20);
                                          s.level = 90 + 40 * (i / 20);
                                        }),
                                 o);
  EXPECT_EQ(r.list, " 1234570\n 1234590\n");
  EXPECT_EQ(cutsof(r), (std::vector<int>{1234570, 1234590}));
}

TEST(SceneScenes, TwoFrameRange) {
  // The first frame is scored when the second is read (one of the first three scores: 0); the
  // second by the last-frame rule, with a complexity of 0 whatever its ring entry held before.
  std::vector<yuvframe> f = {drawshot(shot{}), drawshot(shot{2, 200, 0, 2, false, 0, 1})};
  passopts o;
  o.chapters = {1};
  o.stale = 300;
  const passresult r = scorepass(f, o);
  EXPECT_EQ(r.score[0], 0);
  EXPECT_EQ(r.score[1], chapterscore);
  EXPECT_GT(r.complexity[0], 0);
  EXPECT_EQ(r.complexity[1], 0);
  EXPECT_EQ(r.ring.toscore, 1);
  EXPECT_EQ(r.ring.scoreindex, 2);
  EXPECT_EQ(r.ring.readahead, 1);
}

TEST(SceneList, FailedWritesAreReported) {
  scdlist list;
  EXPECT_EQ(list.put(5), scdwriteerr);  // not open
  EXPECT_EQ(list.open("/nonexistent-folder/x_scd.txt"), scdopenerr);
  ASSERT_EQ(list.open("/dev/full"), 0);
  EXPECT_EQ(list.put(20), scdwriteerr);
  EXPECT_EQ(list.close(), 0);  // nothing left to write
  EXPECT_FALSE(list.isopen());
}

TEST(SceneList, ScoringGoesOnWhenTheListCannotBeWritten) {
  // The same hard cut with a list on a full disk: the status comes back, and the scores, cut
  // flags and complexities are those of a run with a good list.
  const std::vector<yuvframe> frames = cutscene();
  const passresult good = scorepass(frames);

  srcring ring;
  ring.ringsize = 112;
  ringstart(ring, 0, 39);
  scorerings rings;
  scdstate st;
  srcarrays arrays;
  arrays.alloc(0, 39);
  std::vector<frameinfo> info = makeframeinfo(112, test::scenew * test::sceneh / 256);
  scdlist full;
  ASSERT_EQ(full.open("/dev/full"), 0);
  scorecfg cfg;
  cfg.lumasamples = test::scenew * test::sceneh;
  cfg.chromasamples = cfg.lumasamples / 4;
  cfg.list = &full;
  std::vector<int> statuses;
  for (int i = 0; i < 40; ++i) {
    const int slot = i + 1;
    test::analyseframe(frames[static_cast<std::size_t>(i)], frames[static_cast<std::size_t>(i ? i - 1 : 0)], i,
                       info[static_cast<std::size_t>(slot)], ring.acttotal[static_cast<std::size_t>(slot)]);
    if (++ring.readahead == 2) statuses.push_back(scoreprev(ring, rings, st, arrays, info, slot - 1, slot, cfg));
  }
  for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], i == 20 ? scdwriteerr : 0) << i;
  EXPECT_EQ(rings.score, good.rings.score);
  EXPECT_EQ(rings.complexity, good.rings.complexity);
  EXPECT_EQ(arrays.cutflags[20], -1);
  EXPECT_EQ(ring.scoredframe, 39);
}

TEST(SceneScenes, GopsEndBeforeTheCut) {
  // Automatic GOPs of at most 15: the cut at frame 20 starts a closed GOP; with *NOSCD, or on
  // strongly interlaced frames, no GOP is cut there.
  const gopcfg cfg;
  const auto starts = [](const std::vector<gopdecision>& gops) {
    std::vector<int> s;
    int at = 0;
    for (const gopdecision& g : gops) {
      s.push_back(g.closed ? -at - 1000 : at);  // closed GOPs marked by -(start) - 1000
      at += g.length;
    }
    EXPECT_EQ(at, 40);
    return s;
  };
  passresult cut = scorepass(cutscene());
  const std::vector<int> a = starts(decidegops(cut, cfg, 40));
  EXPECT_NE(std::find(a.begin(), a.end(), -1020), a.end());
  EXPECT_EQ(a.front(), -1000);

  passopts o;
  o.noscd = true;
  passresult noscd = scorepass(cutscene(), o);
  const std::vector<int> b = starts(decidegops(noscd, cfg, 40));
  EXPECT_EQ(std::count_if(b.begin(), b.end(), [](int s) { return s <= -1000; }), 1);
  EXPECT_EQ(std::find(b.begin(), b.end(), 20), b.end());

  passresult laced = scorepass(cutscene(true));
  const std::vector<int> c = starts(decidegops(laced, cfg, 40));
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](int s) { return s <= -1000; }), 1);

  passopts ch;
  ch.chapters = {10};
  passresult chap = scorepass(cutscene(), ch);
  const std::vector<int> d = starts(decidegops(chap, cfg, 40));
  EXPECT_NE(std::find(d.begin(), d.end(), -1010), d.end());
  EXPECT_NE(std::find(d.begin(), d.end(), -1020), d.end());
}

}  // namespace
}  // namespace ostrel
