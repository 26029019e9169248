// The maximum-bitrate decision of constant quality: the raise of the type quantisers (its floors
// by profile, its caps by mean quantiser, the give-up at 31), and the window check of every kind
// of window against the decoder buffer, with hand-computed shrinks, the window that nothing can
// make fit, and a GOP checked again after another decision sent it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/ratecontrol/mbrcheck.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace mbrcheckcases {

constexpr int32_t I = 1, P = 2, B = 3;

struct pic {
  int32_t type;
  int32_t bytes;
};

// The pass's picture list: the GOPs' pictures one after the other in coding order.
std::vector<int32_t> piclist(const std::vector<pic>& pics) {
  std::vector<int32_t> l;
  for (const pic& p : pics) l.push_back(p.bytes | (p.type << 30));
  return l;
}

// A loop's side of a decision: its anchor and the restores it saw.
struct loopside {
  int anchor = 9;
  std::vector<int> restored;
  redoctx ctx(bool restore) {
    return redoctx{anchor, 4, restore, [this](int slot) { restored.push_back(slot); }, {}};
  }
};

mbrgop gopof(int32_t gop, int framesdone, int n, const std::vector<int32_t>& list, int32_t vbvbytes = 1000) {
  mbrgop g;
  g.gop = gop;
  g.n = n;
  g.framesdone = framesdone;
  g.gopbitrate = 1000;
  g.maxbitrate = 2000;
  g.profile = 2;
  g.vbvbytes = vbvbytes;
  g.piclist = list;
  return g;
}

TEST(mbrcheck, raiseByProfileExcessAndMeanQuantiser) {
  const struct {
    const char* name;
    float q;        // qi = qp = qb
    int profile;
    int32_t rate;   // GOP bitrate against a maximum of 1000000
    int32_t redos;  // redos before the call
    float want;     // each quantiser after the raise
  } cases[] = {
      {"mean 6.0 exactly: no cap", 6.0f, 2, 2000000, 0, static_cast<float>(6.0f * (2000000 * (double{1.03f} / 1000000)))},
      {"mean 6.1: at most 1.6", 6.1f, 2, 2000000, 0, static_cast<float>(6.1f * double{1.6f})},
      {"mean 8.5: at most 1.5", 8.5f, 2, 2000000, 0, static_cast<float>(8.5f * double{1.5f})},
      {"mean 16.5: at most 1.25", 16.5f, 2, 2000000, 0, static_cast<float>(16.5f * double{1.25f})},
      {"profile 4 half a percent above: its floor 1.03", 5.0f, 4, 1005000, 0, static_cast<float>(5.0f * double{1.03f})},
      {"profile 1: floor 1.07", 5.0f, 1, 1010000, 0, static_cast<float>(5.0f * double{1.07f})},
      {"profile 4, 10 % above", 5.0f, 4, 1100000, 0, static_cast<float>(5.0f * (1100000 * (double{1.02f} / 1000000)))},
      {"from the fourth raise x 1.05", 5.0f, 4, 1100000, 3, static_cast<float>(5.0f * (1100000 * (double{1.05f} / 1000000)))},
      {"at most 31.0", 30.0f, 2, 2000000, 0, 31.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vbvstate vs;
    vs.redos = c.redos;
    vs.winredos = 2;
    vs.bcount = 5;
    mbrwindow w;
    loopside side;
    redoctx rc = side.ctx(true);
    const std::vector<int32_t> list = piclist({{I, 10}});
    mbrgop g = gopof(1, 0, 1, list);
    g.gopbitrate = c.rate;
    g.maxbitrate = 1000000;
    g.profile = c.profile;
    float qi = c.q, qp = c.q, qb = c.q;
    sizecaps caps(4, 7);
    mbrcheck(qi, qp, qb, vs, w, rc, g, caps);
    EXPECT_FLOAT_EQ(qi, c.want);
    EXPECT_EQ(qi, qp);
    EXPECT_EQ(qi, qb);
    EXPECT_EQ(vs.redos, c.redos + 1);
    EXPECT_EQ(vs.winredos, 2);  // a raise leaves the window redos alone
    EXPECT_EQ(vs.bcount, 0);
    EXPECT_EQ(side.anchor, 4);
    EXPECT_EQ(side.restored, std::vector<int>{4});
    EXPECT_EQ(caps, sizecaps(4, 7));  // no window check in a raise
  }
}

TEST(mbrcheck, acceptsWithinTheMaximumAndGivesUpAt31) {
  const struct {
    const char* name;
    float qi, qp, qb;
    int32_t rate;
    bool novbv;
    int32_t redos, winredos;  // after; 4 and 3 before
  } cases[] = {
      {"all above 30.9, above the maximum", 30.95f, 31.0f, 30.91f, 5000, false, 0, 0},
      {"one at 30.9 is not given up", 30.9f, 31.0f, 31.0f, 5000, false, 5, 3},
      {"within the maximum, windows fit", 4.0f, 5.0f, 6.0f, 2000, false, 0, 0},
      {"within the maximum, no window check", 4.0f, 5.0f, 6.0f, 2000, true, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vbvstate vs;
    vs.redos = 4;
    vs.winredos = 3;
    mbrwindow w;
    loopside side;
    redoctx rc = side.ctx(false);
    const std::vector<int32_t> list = piclist({{I, 100}, {P, 100}});
    mbrgop g = gopof(1, 0, 2, list);
    g.gopbitrate = c.rate;
    g.novbv = c.novbv;
    float qi = c.qi, qp = c.qp, qb = c.qb;
    sizecaps caps(2, 7);
    mbrcheck(qi, qp, qb, vs, w, rc, g, caps);
    EXPECT_EQ(vs.redos, c.redos);
    EXPECT_EQ(vs.winredos, c.winredos);
    // A window check writes every picture's own size as its cap.
    EXPECT_EQ(caps[0], c.rate <= 2000 && !c.novbv ? 100 : 7);
  }
}

// Every kind of window, each in a GOP after a first GOP "I P" of small pictures (buffer 1000
// bytes). The caps of the window's pictures after the shrink, by hand: each round multiplies the
// sizes by their factors and truncates.
TEST(windowcheck, overfullWindowsShrinkUntilTheyFit) {
  const struct {
    const char* name;
    std::vector<pic> gop;             // the second GOP, coding order
    std::vector<int32_t> caps;        // the second GOP's caps after the check
    int32_t winredos;
    uint64_t pinned;                  // forced pictures by coding position in the GOP (bit 0 first)
    int forcedunfit;                  // windows that the pinned pictures overfill
  } cases[] = {
      {"windows that fit", {{I, 500}, {P, 400}, {B, 90}}, {500, 400, 90}, 0, 0, 0},
      // 520 + 500: 509 + 495, then 498 + 490 = 988.
      {"I, P at the P", {{I, 520}, {P, 500}}, {498, 490}, 1, 0, 0},
      // 400 + 500 + 120: 392 + 495 + 119 = 1006, then 384 + 490 + 118 = 992.
      {"I, P at a B", {{I, 400}, {P, 500}, {B, 120}}, {384, 490, 118}, 1, 0, 0},
      // The first GOP's P (100) stays: 600 + 320, then 588 + 316 = 1004, 576 + 312 = 988.
      {"P, I at a B", {{I, 600}, {B, 320}, {B, 10}}, {576, 312, 10}, 1, 0, 0},
      // I 100, then 510 + 500: 504 + 495 = 999.
      {"P, P at the second P", {{I, 100}, {P, 510}, {P, 500}}, {100, 504, 495}, 1, 0, 0},
      // 400 + 500 + 120: 396 + 495 + 119 = 1010, 392 + 490 + 118 = 1000; the older P's cap is its
      // own size.
      {"P, P at a B", {{I, 100}, {P, 400}, {P, 500}, {B, 120}}, {100, 400, 490, 118}, 1, 0, 0},
      // Then 490 + 600 (the shrunk P stays in the window): nine rounds to 445 + 546 = 991.
      {"two windows", {{I, 520}, {P, 500}, {P, 600}}, {498, 445, 546}, 2, 0, 0},
      {"I after I: never", {{I, 990}, {I, 990}}, {990, 990}, 0, 0, 0},
      // A picture with a forced quantiser keeps its size; the others of its windows give way.
      // 520 + 500: 509, then 498 + 500 = 998.
      {"I, P at the P, the P pinned", {{I, 520}, {P, 500}}, {498, 500}, 1, 0b10, 0},
      // 400 + 500 + 120: 392 + 500 + 119, ..., 376 + 500 + 117 = 993.
      {"I, P at a B, the P pinned", {{I, 400}, {P, 500}, {B, 120}}, {376, 500, 117}, 1, 0b10, 0},
      // The first GOP's P (100) and the I (600) stay: 320 shrinks to 300.
      {"P, I at a B, the I pinned", {{I, 600}, {B, 320}, {B, 10}}, {600, 300, 10}, 1, 0b1, 0},
      // No size can give way: the window is left as coded, and the GOP is not sent back for it.
      {"I, P at the P, both pinned", {{I, 520}, {P, 500}}, {520, 500}, 0, 0b11, 1},
      {"P, I at a B, the I and the B pinned", {{I, 600}, {B, 320}, {B, 10}}, {600, 320, 10}, 0, 0b11, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pic> all = {{I, 50}, {P, 100}};
    all.insert(all.end(), c.gop.begin(), c.gop.end());
    const std::vector<int32_t> list = piclist(all);
    vbvstate vs;
    mbrwindow w;
    loopside side;
    sizecaps caps(all.size(), 9999999);
    redoctx rc = side.ctx(true);
    windowcheck(vs, w, rc, gopof(1, 0, 2, list), caps);
    ASSERT_EQ(vs.winredos, 0);
    side.anchor = 9;
    mbrgop g = gopof(2, 2, int(c.gop.size()), list);
    g.pinned = c.pinned;
    const winresult r = windowcheck(vs, w, rc, g, caps);
    EXPECT_EQ(vs.winredos, c.winredos);
    EXPECT_EQ(r.forcedunfit, c.forcedunfit);
    EXPECT_EQ(r.unfit, 0);
    EXPECT_EQ(std::vector<int32_t>(caps.begin() + 2, caps.end()), c.caps);
    EXPECT_EQ(caps[1], 100);
    EXPECT_EQ(side.anchor, c.winredos > 0 ? 4 : 9);
    EXPECT_EQ(side.restored.size(), c.winredos > 0 ? 1u : 0u);
    EXPECT_EQ(vs.redos, 0);
  }
}

// The last P of the previous GOP alone is larger than the buffer: no cap on the I or B pictures
// makes the window fit, so it is left as coded and reported, and the GOP is not sent back for it.
// (The shrink would otherwise never end.)
TEST(windowcheck, aWindowThatCannotFitEndsAndIsReported) {
  const std::vector<int32_t> list = piclist({{I, 50}, {P, 1200}, {I, 300}, {B, 200}, {B, 100}, {P, 100}});
  vbvstate vs;
  mbrwindow w;
  loopside side;
  sizecaps caps(list.size(), 0);
  redoctx rc = side.ctx(false);
  windowcheck(vs, w, rc, gopof(1, 0, 2, list), caps);
  EXPECT_EQ(vs.winredos, 1);  // I 50 + P 1200: the first GOP's own window
  w.now = {50, 1200, I, P, 1};
  w.gop = 1;
  const winresult r = windowcheck(vs, w, rc, gopof(2, 2, 4, list), caps);
  EXPECT_EQ(r.unfit, 2);
  EXPECT_EQ(r.firstunfit, 3);
  EXPECT_EQ(vs.winredos, 0);
  EXPECT_EQ(std::vector<int32_t>(caps.begin() + 2, caps.end()), (std::vector<int32_t>{300, 200, 100, 100}));
}

// Every check of a GOP starts from the window state the previous GOP left: a GOP checked again
// (after its own window redo, or after the decoder-buffer check sent it back although its windows
// fitted) finds the same windows as in its first check. Its own last P (700) never stands in for
// the previous GOP's last anchor (600) in front of its I picture.
TEST(windowcheck, aGopCheckedAgainStartsFromThePreviousGop) {
  const std::vector<int32_t> list = piclist({{I, 100}, {P, 600}, {I, 300}, {B, 150}, {B, 150}, {P, 700}});
  for (int32_t v : {1000, 1100}) {  // windows overfull (a window redo) or fitting (another decision)
    SCOPED_TRACE(v);
    vbvstate vs;
    mbrwindow w;
    loopside side;
    redoctx rc = side.ctx(false);
    sizecaps first(6, 0), again(6, 0);
    windowcheck(vs, w, rc, gopof(1, 0, 2, list, v), first);
    ASSERT_EQ(vs.winredos, 0);
    windowcheck(vs, w, rc, gopof(2, 2, 4, list, v), first);
    const int32_t redos1 = vs.winredos;
    EXPECT_EQ(redos1 > 0, v == 1000);
    for (int k = 0; k < 2; ++k) {
      windowcheck(vs, w, rc, gopof(2, 2, 4, list, v), again);
      EXPECT_EQ(vs.winredos, redos1);
      EXPECT_TRUE(std::equal(first.begin() + 2, first.end(), again.begin() + 2));
    }
  }
}

}  // namespace mbrcheckcases
}  // namespace
}  // namespace ostrel
