// Luminance-gain matrices: the factor tables at their joints, the scaling with its rounding and
// bounds, and bright GOPs left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder/ratecontrol/lumgain.h"

namespace ostrel {
namespace {

qtable filled(uint16_t v) {
  qtable m;
  for (uint16_t& e : m.w) e = v;
  return m;
}

TEST(lumgain, factorsAtTheJoints) {
  const struct {
    int gain, mean;
    float want;
  } cases[] = {
      {1, 0, 0.85f},  {1, 23, 0.85f}, {1, 24, 0.86f}, {1, 33, 0.9f},  {1, 43, 0.95f}, {1, 44, 0.96f},
      {1, 51, 0.99f}, {1, 52, 1.0f},  {2, 26, 0.75f}, {2, 27, 0.76f}, {2, 46, 0.93f}, {2, 61, 0.99f},
      {2, 62, 1.0f},  {3, 24, 0.65f}, {3, 25, 0.66f}, {3, 40, 0.81f}, {3, 55, 0.96f}, {3, 56, 0.96f},
      {3, 62, 0.99f}, {3, 63, 1.0f},  {4, 24, 0.5f},  {4, 25, 0.51f}, {4, 34, 0.6f},  {4, 35, 0.62f},
      {4, 44, 0.8f},  {4, 45, 0.81f}, {4, 63, 0.99f}, {4, 64, 1.0f},  {4, 65, 1.0f},  {0, 0, 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(lumgainfactor(c.gain, c.mean), c.want) << c.gain << " " << c.mean;
}

TEST(lumgain, scalesRoundsAndBounds) {
  // Gain 4 at mean 0 halves: 16 -> 8; 9 -> 4.5 -> 5 -> 8; 255 -> 127.5 -> 128; 25 -> 12.5 -> 13.
  qtable intra = filled(255), inter = filled(16);
  inter.w[1] = 9, inter.w[2] = 25, intra.w[0] = 40;
  adaptmatrix(4, 0, intra, inter);
  EXPECT_EQ(intra.w[0], 8);
  EXPECT_EQ(intra.w[5], 128);
  EXPECT_EQ(inter.w[0], 8);
  EXPECT_EQ(inter.w[1], 8);
  EXPECT_EQ(inter.w[2], 13);

  // Gain 1 at 52 and above keeps the entries, but the intra DC entry still becomes 8.
  intra = filled(255), inter = filled(255);
  intra.w[0] = 16;
  adaptmatrix(1, 52, intra, inter);
  EXPECT_EQ(intra.w[0], 8);
  EXPECT_EQ(intra.w[63], 255);
  EXPECT_EQ(inter.w[0], 255);

  // 0.85 x 30 = 25.5 in single precision rounds to 26 (halves away from zero).
  intra = filled(30), inter = filled(30);
  adaptmatrix(1, 10, intra, inter);
  EXPECT_EQ(inter.w[7], static_cast<uint16_t>(std::lround(30.0f * 0.85f)));
}

TEST(lumgain, brightGopsKeepTheBaseMatrices) {
  qtable intra = filled(20), inter = filled(3);
  intra.w[0] = 40;
  adaptmatrix(4, 65, intra, inter);
  EXPECT_EQ(intra.w[0], 40);  // the DC entry too
  EXPECT_EQ(inter.w[9], 3);
  adaptmatrix(2, 255, intra, inter);
  EXPECT_EQ(intra.w[0], 40);
}

}  // namespace
}  // namespace ostrel
