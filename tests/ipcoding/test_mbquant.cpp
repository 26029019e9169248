// The macroblock quantiser: codes without adaptive quantisation, AQ classes and factors, the
// smoothing of P and B pictures, the database classes, the psycho-visual factor, the row sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encoder/ipcoding/mbquant.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

using ipkit::ipbench;
using ipkit::ipcase;

// A one-slot bench of cols x rows macroblocks.
ipcase grid(int cols, int rows, bool aq) {
  ipcase c;
  c.width = 16 * cols;
  c.height = 16 * rows;
  c.slots = 1;
  c.aq = aq;
  return c;
}

// 45 macroblock rows of 2 macroblocks each (32 x 720).
ipcase tallcase() { return grid(2, 45, false); }

// Codes are indexed 1..mbcount; entry 0 stays -1.
std::vector<int32_t> codesof(ipbench& b, float q, const frameinfo& fi, int ctxslot = 1) {
  std::vector<int32_t> codes(static_cast<std::size_t>(b.ep.mbcount) + 1, -1);
  mbqclass(b.env, ctxslot, q, codes, fi);
  return codes;
}

TEST(mbqclass, aqoff_fraction_goes_to_the_busiest_rows) {
  ipbench b(tallcase());
  frameinfo fi = b.mem.info[1];
  // Rows 1..5 flat, rows 6..45 with distinct activities (row 45 busiest).
  for (int r = 1; r <= 45; ++r) fi.rowact[r] = r <= 5 ? 0 : 1000 + r;
  const std::vector<int32_t> codes = codesof(b, 5.4f, fi);
  // nhi = roundhalf(0.4 x 40) = 16: rows 30..45 get 6.
  for (int r = 1; r <= 45; ++r) {
    // Activity rises with the row number, so the 16 busiest non-flat rows are exactly rows 30..45.
    const int want = r >= 30 ? 6 : 5;
    EXPECT_EQ(codes[2 * r - 1], want) << "row " << r;
    EXPECT_EQ(codes[2 * r], want) << "row " << r;
  }
}

TEST(mbqclass, aqoff_integer_and_limits) {
  ipbench b(tallcase());
  frameinfo fi = b.mem.info[1];
  for (int r = 1; r <= 45; ++r) fi.rowact[r] = 500 + r;
  struct {
    float q;
    int low, high;  // codes expected: every code is low or high
    int nhigh;
  } cases[] = {// 30.9: the fraction is 0.8999996 in single precision, 45 x that rounds to 40
               {7.0f, 7, 7, 0}, {31.0f, 31, 31, 0}, {40.0f, 31, 31, 0},
               {0.2f, 1, 1, 0},  {30.9f, 30, 31, 40}, {1.5f, 1, 2, 23}};
  for (const auto& c : cases) {
    const std::vector<int32_t> codes = codesof(b, c.q, fi);
    int nhigh = 0;
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
      ASSERT_TRUE(codes[mb] == c.low || codes[mb] == c.high) << c.q;
      // When low equals high nothing counts as high, so integer and clamped cases expect zero.
      nhigh += codes[mb] == c.high && c.high != c.low;
    }
    // Each row has two macroblocks, so the count of macroblocks is twice the count of rows.
    EXPECT_EQ(nhigh, 2 * c.nhigh) << c.q;
  }
}

TEST(mbqclass, aq_classes_by_activity) {
  struct {
    int32_t a;
    int64_t mean;
    int cls;
  } cases[] = {
      {1999, 0, 0},        {2000, 0, 6},         {1999, 100000, 0},   {2000, 100000, 1},
      {12499, 100000, 1},  {12500, 100000, 2},   {24999, 100000, 2},  {25000, 100000, 3},
      {200000, 100000, 3}, {200001, 100000, 4},  {400001, 100000, 5}, {800001, 100000, 6},
      {1500001, 1000000, 7}, {1500001, 10000000, 2}, {1500000, 1000000, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(aqclassof(c.a, c.mean), c.cls) << c.a << " " << c.mean;
}

TEST(mbqclass, aq_codes_from_factor_table) {
  ipcase c = grid(4, 1, true);
  c.aqstrength = 4;
  ipbench b(c);
  frameinfo fi = b.mem.info[1];
  // Mean of the activities above 256: (300 + 2000000 + 100000 + 100000) / 4 = 550075.
  const int32_t acts[5] = {0, 300, 2000000, 100000, 100000};
  for (int mb = 1; mb <= 4; ++mb) fi.mb[mb].activity = acts[mb];
  b.mem.ctx[1].pictype = 1;
  const std::vector<int32_t> codes = codesof(b, 25.0f, fi);
  // Activity 300 counts towards the mean but stays in class 0; activity 2000000 is far above the
  // mean and reaches class 7.
  EXPECT_EQ(b.mem.ctx[1].mb[1].aqclass, 0);
  EXPECT_EQ(b.mem.ctx[1].mb[2].aqclass, 7);
  EXPECT_EQ(b.mem.ctx[1].mb[3].aqclass, 2);  // below mean / 4 = 137518, above mean / 8
  EXPECT_EQ(codes[1], roundhalf(25.0f * 0.70f));
  EXPECT_EQ(codes[2], 31);  // roundhalf(25 x 1.6) = 40, limited
  EXPECT_EQ(codes[3], roundhalf(25.0f * aqfactors[4][b.mem.ctx[1].mb[3].aqclass]));
}

TEST(mbqclass, no_activity_above_256_gives_class_0) {
  ipcase c = grid(4, 2, true);
  ipbench b(c);
  frameinfo fi = b.mem.info[1];
  // The activities 30..240 are all at or below 256, so none enters the mean. Every macroblock then
  // falls into class 0 and gets the class-0 factor 0.88 at the default strength.
  for (int mb = 1; mb <= b.ep.mbcount; ++mb) fi.mb[mb].activity = mb * 30;
  b.mem.ctx[1].pictype = 1;
  const std::vector<int32_t> codes = codesof(b, 10.0f, fi);
  for (int mb = 1; mb <= b.ep.mbcount; ++mb) {
    EXPECT_EQ(b.mem.ctx[1].mb[mb].aqclass, 0);
    EXPECT_EQ(codes[mb], roundhalf(10.0f * 0.88f));
  }
}

// Pass 2: the classes come from the records; codes 8 by class 3, 9 by class 5, 10 by class 7
// with strength 1 and Q = 8.
TEST(mbqclass, smoothing_of_single_outliers) {
  ipcase c = grid(5, 4, true);
  c.aqstrength = 1;
  c.passno = 2;
  ipbench b(c);
  const int rows[4][5] = {
      {3, 5, 3, 3, 3},  // 8 9 8 8 8 -> 8 8 8 8 8
      {3, 7, 3, 5, 5},  // 8 10 8 9 9: stays
      {5, 3, 3, 3, 5},  // ends are never smoothed
      {3, 5, 3, 5, 3},  // 8 9 8 9 8 -> 8 8 8 8 8 (the smoothed code is the next left neighbour)
  };
  const int want[2][4][5] = {
      {{8, 8, 8, 8, 8}, {8, 10, 8, 9, 9}, {9, 8, 8, 8, 9}, {8, 8, 8, 8, 8}},  // P
      {{8, 9, 8, 8, 8}, {8, 10, 8, 9, 9}, {9, 8, 8, 8, 9}, {8, 9, 8, 9, 8}},  // I: no smoothing
  };
  for (int pic = 0; pic < 2; ++pic) {
    // In pass 2 the classes are set directly in the context rather than computed from activity.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 5; ++k) b.mem.ctx[1].mb[r * 5 + k + 1].aqclass = uint8_t(rows[r][k]);
    b.mem.ctx[1].pictype = pic == 0 ? 2 : 1;
    const std::vector<int32_t> codes = codesof(b, 8.0f, b.mem.info[1]);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 5; ++k) EXPECT_EQ(codes[r * 5 + k + 1], want[pic][r][k]) << pic << r << k;
  }
}

TEST(mbqclass, database_pass_appends_the_classes) {
  ipcase c = grid(7, 1, true);
  c.writedbs = true;
  ipbench b(c);
  frameinfo fi = b.mem.info[1];
  const int32_t acts[8] = {0, 100, 2000, 30000, 60000, 130000, 300000, 2000000};
  for (int mb = 1; mb <= 7; ++mb) fi.mb[mb].activity = acts[mb];
  picctx& ctx = b.mem.ctx[1];
  ctx.pictype = 1;
  ctx.resetcursors();
  // A 3-bit value is written and the cursor stored with keepdbs, so mbqclass must append after it
  // rather than start the record again.
  bitpos db = ctx.dbscur();
  putbits(5, 3, db);  // something already in the record
  ctx.keepdbs(db);
  codesof(b, 6.0f, fi);
  // The record holds the 3 bits already written plus 3 bits of class for each of the 7
  // macroblocks.
  EXPECT_EQ(bitsdone(ctx.dbscur()), 3 + 7 * 3);
  bitpos rd{ctx.dbsbuf.data(), 0, 0};
  EXPECT_EQ(getbits(3, rd), 5u);
  for (int mb = 1; mb <= 7; ++mb) EXPECT_EQ(getbits(3, rd), ctx.mb[mb].aqclass) << mb;
  EXPECT_EQ(ctx.mb[7].aqclass, 7);
}

TEST(mbqclass, sampling_gives_every_macroblock_roundhalf_q) {
  ipcase c = grid(4, 2, true);
  ipbench b(c);
  b.ef.vbrsampling = true;
  // With sampling on, adaptive quantisation is ignored: q 6.5 rounds half up to 7 for every
  // macroblock.
  const std::vector<int32_t> codes = codesof(b, 6.5f, b.mem.info[1]);
  for (int mb = 1; mb <= b.ep.mbcount; ++mb) EXPECT_EQ(codes[mb], 7);
}

TEST(aqfactor, brightness_and_trend) {
  ipcase c = grid(9, 1, false);
  ipbench b(c);
  // Luma sums paired with their factors: the step from 0.75 to 0.80 lies between 4999 and 5000,
  // and 16000 reaches 1.0.
  const int32_t sums[9] = {0, 4999, 5000, 6000, 7000, 8500, 10000, 12000, 16000};
  const float want[9] = {0.75f, 0.75f, 0.80f, 0.82f, 0.85f, 0.88f, 0.92f, 0.95f, 1.00f};
  for (int mb = 1; mb <= 9; ++mb) b.mem.info[1].mb[mb].lumasum = sums[mb - 1];
  for (int mb = 1; mb <= 9; ++mb) EXPECT_FLOAT_EQ(aqfactor(b.env, 2, 1, 0, mb), want[mb - 1]);

  // A trend mark on the first mark multiplies the brightness factor by 0.7 when the second
  // argument is 2 or 3, and by 0.8 when it is 1.
  b.mem.trendmarks[0] = 1;
  b.ef.writestream = true;
  EXPECT_FLOAT_EQ(aqfactor(b.env, 2, 1, 0, 1), 0.75f * 0.7f);
  EXPECT_FLOAT_EQ(aqfactor(b.env, 3, 1, 0, 1), 0.75f * 0.7f);
  EXPECT_FLOAT_EQ(aqfactor(b.env, 1, 1, 0, 1), 0.75f * 0.8f);
  b.ef.writestream = false;  // the trend counts only in the pass that writes the stream
  EXPECT_FLOAT_EQ(aqfactor(b.env, 1, 1, 0, 1), 0.75f);
  b.ef.writestream = true;
  b.ef.psyluma = b.ef.psytrend = false;  // *PSYOFF
  EXPECT_FLOAT_EQ(aqfactor(b.env, 2, 1, 0, 1), 1.0f);
}

TEST(sortidx, orders_by_key_and_keeps_the_keys) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 16, 17, 45, 80}) {
    std::vector<int32_t> keys(static_cast<std::size_t>(n) + 1), index(keys.size());
    // Keys drawn from 0..19 repeat, so ties occur; only ascending order is checked, not the order
    // within a tie.
    for (int i = 1; i <= n; ++i) keys[i] = static_cast<int32_t>(rng() % 20);
    const std::vector<int32_t> before = keys;
    sortidx(keys, index, n);
    EXPECT_EQ(keys, before);
    // index[1..n] must be a permutation of 1..n: sorted, it reads 1, 2, ..., n.
    std::vector<int32_t> seen(index.begin() + 1, index.end());
    std::sort(seen.begin(), seen.end());
    for (int i = 1; i <= n; ++i) EXPECT_EQ(seen[i - 1], i);
    for (int i = 1; i < n; ++i) EXPECT_LE(keys[index[i]], keys[index[i + 1]]);
  }
}

}  // namespace
}  // namespace ostrel
