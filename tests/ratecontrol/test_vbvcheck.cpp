// The decoder-buffer check: its set-up from the level and the declared buffer, the decision table
// (accept, critical level, underflow, the 4 x n rule, *NOVBV), a hand-computed underflow, the redo's
// anchor restore, and agreement with an independent decoder-buffer check over synthetic GOPs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {
namespace {

using factorarr = std::array<float, maxgoppics + 1>;

factorarr ones() { return ipbq::ones(); }

// A loop's side of a decision: its anchor, the restores it saw, the status texts.
struct loopside {
  int anchor = 9;
  std::vector<int> restored;
  std::vector<std::string> texts;
  redoctx ctx(int start, bool restore) {
    return redoctx{anchor, start, restore, [this](int slot) { restored.push_back(slot); },
                   [this](std::string_view t) { texts.emplace_back(t); }};
  }
};

// A model of 1835008 bits at level 1 (critical 500000) filled `perperiod` a picture.
vbvstate model(int32_t fullness, int32_t perperiod) {
  vbvstate vs;
  vbvinit(vs, 1, 1835008, 20000, 25.0);
  vs.fullness = fullness;
  vs.perperiod = perperiod;
  return vs;
}

TEST(vbvcheck, initFromLevelAndDeclaredBuffer) {
  const struct {
    int level;
    int64_t declared;
    int32_t brv;
    double fps;
    int32_t bufsize, critical, perperiod;
  } cases[] = {
      {1, 1835008, 20000, 25.0, 1835008, 500000, 320000},
      {1, 16384 * 1000, 20000, 25.0, 1835008, 500000, 320000},  // a larger declaration: the level's
      {2, 7340032, 20000, 30000.0 / 1001.0, 7340032, 2000000, 266933},
      {3, 9781248, 37500, 24000.0 / 1001.0, 9781248, 2400000, 625625},
      {2, 1835008, 20000, 25.0, 1835008, 500000, 320000},       // smaller: the declared one, scaled
      {3, 4890624, 20000, 25.0, 4890624, 1200000, 320000},
      {2, 0, 20000, 0.0, 7340032, 2000000, INT32_MAX},           // no frame rate: saturated
  };
  for (const auto& c : cases) {
    vbvstate vs;
    vs.redos = 3, vs.winredos = 2, vs.bcount = 1;
    vbvinit(vs, c.level, c.declared, c.brv, c.fps);
    EXPECT_EQ(vs.bufsize, c.bufsize) << c.level << " " << c.declared;
    EXPECT_EQ(vs.fullness, c.bufsize);
    EXPECT_EQ(vs.critical[static_cast<std::size_t>(c.level)], c.critical) << c.level << " " << c.declared;
    EXPECT_EQ(vs.perperiod, c.perperiod) << c.fps;
    EXPECT_EQ(vs.redos + vs.winredos + vs.bcount, 0);
  }
}

TEST(vbvcheck, decisionTable) {
  const struct {
    const char* what;
    int32_t fullness, perperiod, redos;
    std::vector<int32_t> bits;
    bool novbv;
    // Expected: redos after, lowest, fullness after, factors of pictures 1..n, status text.
    int32_t redosafter, lowest, fullnessafter;
    std::vector<float> factors;
    std::string text;
  } cases[] = {
      {"no pictures", 1000000, 320000, 0, {}, false, 0, nolowest, 1000000, {}, ""},
      {"accepted", 1835008, 320000, 0, {400000, 300000, 200000}, false, 0, 1435008, 1835008,
       {1.0f, 1.0f, 1.0f}, ""},
      // 1835008 - 1000000 = 835008 + 320000 = 1155008 - 1200000 = -44992 (underflow at 2)
      // + 320000 = 275008 - 10000 + 320000 = 585008 - 10000 + 320000 = 895008 >= 500000.
      {"underflow", 1835008, 320000, 0, {1000000, 1200000, 10000, 10000}, false, 1, 0, 1835008,
       {1.0f, 1.1f, 1.0f, 1.0f}, "underflow, fixing VBV"},
      // The same with a small third picture's neighbour removed: ends at 395008 < 500000, so only
      // the critical branch acts; T = roundhalf(2400000 x 0.95 / 3) = 760000.
      {"underflow and critical", 1835008, 320000, 0, {1000000, 1200000, 200000}, false, 1, 0,
       1835008, {1.05f, 1.05f, 1.0f}, "VBV at critical level"},
      // Ends at 0; T = 1140000 / 3 = 380000 exactly: the first picture keeps its factor.
      {"equal to T", 1200000, 0, 0, {380000, 400000, 420000}, false, 1, 0, 1200000,
       {1.0f, 1.05f, 1.05f}, "VBV at critical level"},
      {"4 x n reached", 100000, 0, 4, {900000}, false, 0, 0, -800000, {1.0f}, ""},
      {"4 x n not reached", 100000, 0, 3, {900000}, false, 4, 0, 100000, {1.05f}, "VBV at critical level"},
      {"novbv", 100000, 0, 0, {900000}, true, 0, 12345, 100000, {1.0f}, ""},
  };
  for (const auto& c : cases) {
    vbvstate vs = model(c.fullness, c.perperiod);
    vs.redos = c.redos;
    vs.lowest = 12345;
    vs.bcount = 2;
    const int n = static_cast<int>(c.bits.size());
    for (int j = 1; j <= n; ++j) vs.picbits[static_cast<std::size_t>(j)] = c.bits[static_cast<std::size_t>(j - 1)];
    loopside side;
    redoctx rc = side.ctx(4, true);
    factorarr f = ones();
    vbvcheck(vs, c.novbv, n, f, rc);
    EXPECT_EQ(vs.redos, c.redosafter) << c.what;
    EXPECT_EQ(vs.lowest, c.lowest) << c.what;
    EXPECT_EQ(vs.fullness, c.fullnessafter) << c.what;
    for (int j = 1; j <= n; ++j) EXPECT_EQ(f[static_cast<std::size_t>(j)], c.factors[static_cast<std::size_t>(j - 1)]) << c.what << " " << j;
    const bool redo = !c.text.empty();
    EXPECT_EQ(side.texts, redo ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.what;
    EXPECT_EQ(side.anchor, redo ? 4 : 9) << c.what;
    EXPECT_EQ(side.restored, redo ? std::vector<int>{4} : std::vector<int>{}) << c.what;
    EXPECT_EQ(vs.bcount, redo ? 0 : 2) << c.what;
  }
}

TEST(vbvcheck, acceptResetsRaisedFactorsAndRedoWithoutRestoreFlagCopiesNothing) {
  vbvstate vs = model(1835008, 900000);
  vs.picbits[1] = 2000000;  // underflows (-164992), ends above critical (735008)
  factorarr f = ones();
  f[1] = 1.21f, f[2] = 1.5f;
  loopside side;
  redoctx rc = side.ctx(2, false);
  vbvcheck(vs, false, 1, f, rc);
  EXPECT_EQ(vs.redos, 1);
  EXPECT_FLOAT_EQ(f[1], 1.21f * 1.1f);
  EXPECT_TRUE(side.restored.empty());
  EXPECT_EQ(side.anchor, 2);
  vs.picbits[1] = 1000000;
  vs.redos = 0;
  vbvcheck(vs, false, 1, f, rc);
  EXPECT_EQ(vs.redos, 0);
  for (float x : f) EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(vs.fullness, 1735008);  // 835008 + 900000
}

// The fullness a decoder's buffer is left with: an underflowing picture empties it and the refill
// goes on from there, where the check goes on from the negative value. Without an underflow both
// end at the same fullness.
TEST(vbvcheck, decoderEndNeverGoesBelowEmpty) {
  const struct {
    const char* what;
    int32_t fullness;
    std::vector<int32_t> bits;
    int32_t end;
  } cases[] = {
      // 1835008 - 400000 + 320000 = 1755008 - 300000 + 320000 = 1775008 - 200000 + 320000.
      {"no underflow", 1835008, {400000, 300000, 200000}, 1835008},
      // 835008 + 320000 = 1155008, then empty (1200000 > 1155008) + 320000, - 10000 + 320000.
      {"an underflow", 1835008, {1000000, 1200000, 10000}, 630000},
      // A committed debt from before is not repaid either: empty at the first picture.
      {"a debt", -800000, {100000, 100000}, 540000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vbvstate vs = model(c.fullness, 320000);
    const int n = static_cast<int>(c.bits.size());
    for (int j = 1; j <= n; ++j) vs.picbits[static_cast<std::size_t>(j)] = c.bits[static_cast<std::size_t>(j - 1)];
    EXPECT_EQ(vbvdecoderend(vs, n), c.end);
    EXPECT_EQ(vs.fullness, c.fullness);
  }
}

// An independent decoder-buffer check (ISO/IEC 13818-2 Annex C, variable bitrate: vbv_delay
// 0xFFFF): the buffer of the header's size fills at the header's bitrate whenever it is not
// full; the decoder starts with a full buffer; every picture period one picture leaves the buffer
// whole at its decoding time. Occupancies are tracked in exact rational form (bits x frame-rate
// numerator), so nothing here shares the model's integer arithmetic.
struct annexc {
  int64_t size = 0;     // vbv_buffer_size_value x 16384
  int64_t rate = 0;     // bit_rate_value x 400 bit/s
  int64_t fpsnum = 25;  // frame rate (integer here)
  int64_t occ = 0;      // occupancy x fpsnum, just before the next decoding time

  struct result {
    int firstunder = 0;  // 1-based, 0 = none
    int64_t end = 0;     // occupancy after the last picture's decoding and one period's arrival
  };

  // The occupancy right after each decoding, and whether a picture's bits were all there.
  result run(const std::vector<int64_t>& leaving) const {
    result r;
    int64_t o = occ;
    for (std::size_t j = 0; j < leaving.size(); ++j) {
      if (leaving[j] * fpsnum > o && r.firstunder == 0) r.firstunder = static_cast<int>(j + 1);
      o -= leaving[j] * fpsnum;
      o = std::min(o + rate, size * fpsnum);  // one period of arrival: rate / fps bits
    }
    r.end = o;
    return r;
  }
};

TEST(vbvcheck, agreesWithAnIndependentBufferCheck) {
  // Level 2 declares a buffer of 1835008 bits (the model uses it, critical 500000); level 1
  // declares its own. Frame rates with a whole number of bits per period.
  const struct {
    int level;
    int64_t declared;
    int32_t brv;
    int fps;
  } setups[] = {{2, 1835008, 20000, 25}, {1, 1835008, 37500, 50}, {3, 9781248, 200000, 25}};
  for (const auto& su : setups) {
    vbvstate vs;
    vbvinit(vs, su.level, su.declared, su.brv, su.fps);
    annexc ref{su.declared, int64_t{su.brv} * 400, su.fps, su.declared * su.fps};
    const int64_t critical = vs.critical[static_cast<std::size_t>(su.level)];
    std::mt19937 rng(1234 + su.level);
    const double mean = 0.8 * su.brv * 400.0 / su.fps;  // a little below the channel on average
    std::lognormal_distribution<double> spread(0.0, 0.5);
    std::uniform_int_distribution<int> length(1, 15);
    int accepted = 0, criticals = 0, underflows = 0, bound = 0;
    for (int gop = 0; gop < 400; ++gop) {
      const int n = length(rng);
      std::vector<double> coded(static_cast<std::size_t>(n));
      // Every few GOPs a burst well above the rate, so that both redo kinds occur.
      const double burst = gop % 7 == 3 ? 2.0 : 1.0;
      for (double& b : coded) b = mean * burst * spread(rng);
      factorarr f = ones();
      int anchor = 1;
      redoctx rc{anchor, 1, false, {}, {}};
      std::string text;
      rc.status = [&text](std::string_view t) { text = t; };
      vs.redos = 0;
      for (int attempt = 0;; ++attempt) {
        // A raised factor makes the picture smaller on the next attempt, as a coarser quantiser would.
        std::vector<int64_t> leaving(static_cast<std::size_t>(n));
        vs.picbits.fill(0);
        vs.picbits[1] = 800;  // sequence and GOP headers
        for (int j = 1; j <= n; ++j) {
          const auto bits = static_cast<int32_t>(coded[static_cast<std::size_t>(j - 1)] / f[static_cast<std::size_t>(j)]);
          vs.picbits[static_cast<std::size_t>(j)] += bits + 144;
          leaving[static_cast<std::size_t>(j - 1)] = vs.picbits[static_cast<std::size_t>(j)];
        }
        const annexc::result want = ref.run(leaving);
        const factorarr before = f;
        const int redosbefore = vs.redos;
        text.clear();
        vbvcheck(vs, false, n, f, rc);
        if (vs.redos > 0) {
          ASSERT_LT(attempt, 4 * n);
          if (text == vbvcriticaltext) {
            ++criticals;
            ASSERT_LT(want.end, critical * su.fps) << gop;
          } else {
            ++underflows;
            ASSERT_EQ(text, vbvunderflowtext);
            ASSERT_GE(want.end, critical * su.fps) << gop;
            ASSERT_GT(want.firstunder, 0) << gop;
            const auto k = static_cast<std::size_t>(want.firstunder);
            ASSERT_EQ(f[k], before[k] * 1.1f) << gop;
          }
          continue;
        }
        if (redosbefore >= 4 * n) {
          ++bound;  // accepted whatever the model said: the independent check goes on from its end
          ref.occ = int64_t{vs.fullness} * su.fps;
        } else {
          ++accepted;
          ASSERT_EQ(want.firstunder, 0) << gop;
          ASSERT_GE(want.end, critical * su.fps) << gop;
          ASSERT_EQ(int64_t{vs.fullness} * su.fps, want.end) << gop;
          ref.occ = want.end;
        }
        break;
      }
    }
    // Both kinds of redo occur, and few GOPs run out of attempts.
    EXPECT_GT(accepted, 380) << su.level;
    EXPECT_GT(criticals, 100) << su.level;
    EXPECT_GT(underflows, 20) << su.level;
    EXPECT_LT(bound, 20) << su.level;
  }
}

}  // namespace
}  // namespace ostrel
