// Quantiser matrices: the built-in pairs, their reciprocals, the scan orders and the
// quantiser_scale table against ISO/IEC 13818-2, typed here independently of the tables in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "encoder/core/matrixtab.h"
#include "encoder/core/quantmats.h"

namespace ostrel {
namespace {

// ISO/IEC 13818-2 default intra matrix, row by row.
const int kIsoIntra[8][8] = {
    {8, 16, 19, 22, 26, 27, 29, 34},  {16, 16, 22, 24, 27, 29, 34, 37},
    {19, 22, 26, 27, 29, 34, 34, 38}, {22, 22, 26, 27, 29, 34, 37, 40},
    {22, 26, 27, 29, 32, 35, 40, 48}, {26, 27, 29, 32, 35, 40, 48, 58},
    {26, 27, 29, 34, 38, 46, 56, 69}, {27, 29, 35, 38, 46, 56, 69, 83},
};

// The non-intra matrix of "mpeg" (id 1): 16 + u + v, one more from the lower right.
const int kMpegInter[8][8] = {
    {16, 17, 18, 19, 20, 21, 22, 23}, {17, 18, 19, 20, 21, 22, 23, 24},
    {18, 19, 20, 21, 22, 23, 24, 25}, {19, 20, 21, 22, 23, 24, 26, 27},
    {20, 21, 22, 23, 25, 26, 27, 28}, {21, 22, 23, 24, 26, 27, 28, 30},
    {22, 23, 24, 26, 27, 28, 30, 31}, {23, 24, 25, 27, 28, 30, 31, 33},
};

const int kRivelo3Intra[8][8] = {
    {8, 10, 10, 12, 13, 15, 16, 20},  {10, 10, 12, 15, 17, 19, 20, 20},
    {10, 12, 15, 17, 19, 20, 20, 23}, {12, 15, 17, 19, 20, 20, 25, 25},
    {13, 17, 19, 20, 23, 25, 25, 27}, {15, 19, 20, 23, 25, 27, 27, 30},
    {16, 20, 20, 25, 25, 27, 30, 35}, {20, 20, 23, 25, 27, 30, 35, 45},
};

bool equals(const qtable& t, const int (&m)[8][8]) {
  for (int k = 0; k < 64; ++k)
    if (t.w[k] != m[k / 8][k % 8]) return false;
  return true;
}

bool allsixteen(const qtable& t) {
  for (uint16_t w : t.w)
    if (w != 16) return false;
  return true;
}

const std::array<int, 64> kNone{};

quantmats chosen(int id) {
  quantmats q{};
  choosematrix(q, id, kNone, kNone);
  setrecips(q);
  return q;
}

std::vector<int> builtinids() {
  std::vector<int> ids;
  for (const matpair& m : builtinmats) ids.push_back(m.id);
  return ids;
}

TEST(quantmats, everybuiltinpairitsweightsandreciprocals) {
  const std::vector<int> ids = builtinids();
  ASSERT_EQ(ids.size(), 19u);
  for (int id : ids) {
    SCOPED_TRACE(id);
    const quantmats q = chosen(id);
    EXPECT_EQ(q.intra.w[0], 8);
    for (int k = 0; k < 64; ++k) {
      for (const qtable* t : {&q.intra, &q.inter}) {
        EXPECT_GE(t->w[k], 8);
        EXPECT_LE(t->w[k], 144);
      }
      EXPECT_EQ(q.intrarecip.w[k], 65535 / q.intra.w[k]);
      EXPECT_EQ(q.interrecip.w[k], 65535 / q.inter.w[k]);
      EXPECT_EQ(q.baseintra.w[k], q.intra.w[k]);
      EXPECT_EQ(q.baseinter.w[k], q.inter.w[k]);
    }
    EXPECT_EQ(alignof(decltype(q.intrarecip)), 16u);
  }
}

TEST(quantmats, pairsbyid) {
  EXPECT_TRUE(equals(chosen(1).intra, kIsoIntra));
  EXPECT_TRUE(equals(chosen(1).inter, kMpegInter));
  EXPECT_TRUE(equals(chosen(6).intra, kIsoIntra));
  EXPECT_TRUE(equals(chosen(99).intra, kIsoIntra));
  EXPECT_TRUE(allsixteen(chosen(99).inter));
  EXPECT_TRUE(allsixteen(chosen(15).inter));
  EXPECT_FALSE(equals(chosen(15).intra, kIsoIntra));
  EXPECT_TRUE(equals(chosen(18).intra, kRivelo3Intra));
  auto same = [](const qtable& a, const qtable& b) {
    return std::equal(std::begin(a.w), std::end(a.w), std::begin(b.w));
  };
  EXPECT_TRUE(same(chosen(8).intra, chosen(9).intra));
  EXPECT_TRUE(same(chosen(13).intra, chosen(14).intra));
  EXPECT_TRUE(same(chosen(13).intra, chosen(15).intra));
  EXPECT_TRUE(same(chosen(3).inter, chosen(6).inter));
  // Apart from the shared matrices, every pair is its own.
  std::set<std::vector<uint16_t>> pairs;
  for (int id : builtinids()) {
    const quantmats q = chosen(id);
    std::vector<uint16_t> v(std::begin(q.intra.w), std::end(q.intra.w));
    v.insert(v.end(), std::begin(q.inter.w), std::end(q.inter.w));
    EXPECT_TRUE(pairs.insert(v).second) << "id " << id;
  }
  // Single weights that tell the pairs apart: "hvsgood" row 8 column 4, the shared "owl" intra
  // matrix row 3 column 8, "rivelo2" whose intra matrix is its non-intra one with an 8 in front.
  EXPECT_EQ(chosen(7).intra.w[8 * 7 + 3], 26);
  EXPECT_EQ(chosen(8).intra.w[8 * 7 + 3], 36);
  EXPECT_EQ(chosen(14).intra.w[8 * 2 + 7], 19);
  const quantmats rivelo2 = chosen(17);
  EXPECT_EQ(rivelo2.intra.w[0], 8);
  EXPECT_EQ(rivelo2.inter.w[0], 12);
  EXPECT_TRUE(std::equal(rivelo2.intra.w + 1, rivelo2.intra.w + 64, rivelo2.inter.w + 1));
  // An id that names nothing takes the pair of id 1.
  EXPECT_TRUE(equals(chosen(42).inter, kMpegInter));
}

TEST(quantmats, names) {
  EXPECT_EQ(matrixname(0), "custom");
  EXPECT_EQ(matrixname(12), "qvlow");
  EXPECT_EQ(matrixname(99), "mpegstd");
  EXPECT_EQ(matrixname(19), "");
}

TEST(quantmats, custompairandreciprocalrule) {
  std::array<int, 64> intra, inter;
  for (int k = 0; k < 64; ++k) {
    intra[k] = k == 0 ? 8 : 255 - k;
    inter[k] = 16;
  }
  intra[5] = 1;
  quantmats q{};
  choosematrix(q, 0, intra, inter);
  setrecips(q);
  EXPECT_EQ(q.intrarecip.w[0], 8191);
  EXPECT_EQ(q.intrarecip.w[5], 65535);
  EXPECT_EQ(q.intrarecip.w[1], 65535 / 254);
  for (uint16_t r : q.interrecip.w) EXPECT_EQ(r, 4095);
}

TEST(quantmats, restorebeforeeachgop) {
  quantmats q = chosen(2);
  for (uint16_t& w : q.inter.w) w = static_cast<uint16_t>(w * 2);
  setrecips(q);
  restoremats(q);
  const quantmats fresh = chosen(2);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(q.inter.w[k], fresh.inter.w[k]);
    EXPECT_EQ(q.interrecip.w[k], fresh.interrecip.w[k]);
  }
}

// Zigzag scan: the diagonals u + v = 0..14, alternately up and to the right (even sums) and down
// and to the left (odd sums).
std::array<int, 64> zigzagbydiagonals() {
  std::array<int, 64> scan{};
  int k = 0;
  for (int d = 0; d < 15; ++d) {
    for (int i = 0; i <= d; ++i) {
      const int v = d % 2 == 0 ? d - i : i;
      const int u = d - v;
      if (u < 8 && v < 8) scan[k++] = 8 * v + u;
    }
  }
  return scan;
}

// Alternate scan as ISO/IEC 13818-2 draws it: the scan position of each coefficient, row v by
// column u.
const int kAlternatePositions[8][8] = {
    {0, 4, 6, 20, 22, 36, 38, 52},    {1, 5, 7, 21, 23, 37, 39, 53},
    {2, 8, 19, 24, 34, 40, 50, 54},   {3, 9, 18, 25, 35, 41, 51, 55},
    {10, 17, 26, 30, 42, 46, 56, 60}, {11, 16, 27, 31, 43, 47, 57, 61},
    {12, 15, 28, 32, 44, 48, 58, 62}, {13, 14, 29, 33, 45, 49, 59, 63},
};

TEST(quantmats, scansandquantiserscale) {
  quantmats q{};
  setcodingtables(q);
  const std::array<int, 64> zz = zigzagbydiagonals();
  for (int k = 0; k < 64; ++k) EXPECT_EQ(q.zigzag[k], zz[k] + 1) << k;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      EXPECT_EQ(q.altscan[kAlternatePositions[v][u]], 8 * v + u + 1) << v << "," << u;

  // Table 7-6, q_scale_type 1: steps of 1 to 8, of 2 to 24, of 4 to 56, of 8 to 112.
  int expect = 0;
  for (int code = 1; code <= 31; ++code) {
    expect += code <= 8 ? 1 : code <= 16 ? 2 : code <= 24 ? 4 : 8;
    EXPECT_EQ(q.qscale[code], expect) << code;
  }
  EXPECT_EQ(q.qscale[1], 1);
  EXPECT_EQ(q.qscale[8], 8);
  EXPECT_EQ(q.qscale[9], 10);
  EXPECT_EQ(q.qscale[31], 112);
  EXPECT_EQ(q.qscale[32], 0);
}

}  // namespace
}  // namespace ostrel
