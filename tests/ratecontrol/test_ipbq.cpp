// Quantisers by picture type: the ratio table at its joints against the decimals it lists, the
// clamps, the extended-precision products, and a picture's quantiser x 1000.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "encoder/ratecontrol/ipbq.h"

namespace ostrel {
namespace {

TEST(ipbq, ratioTableAtItsJoints) {
  const struct {
    int cls, type, act;
    const char* decimal;
  } cases[] = {
      {1, 1, 7, "1.0"},   {1, 2, 1, "0.8"},   {1, 2, 2, "0.75"},  {1, 2, 18, "0.98"}, {1, 2, 19, "1.0"},
      {1, 3, 1, "1.06"},  {1, 3, 8, "0.98"},  {1, 3, 25, "0.91"}, {1, 3, 26, "0.9"},  {1, 3, 32, "0.9"},
      {2, 2, 1, "0.82"},  {2, 2, 17, "0.87"}, {2, 2, 32, "0.95"}, {2, 3, 1, "1.16"},  {2, 3, 20, "0.99"},
      {2, 3, 32, "0.96"}, {3, 2, 1, "0.9"},   {3, 2, 16, "0.99"}, {3, 2, 17, "1.0"},  {3, 3, 1, "1.35"},
      {3, 3, 13, "1.23"}, {3, 3, 25, "1.11"}, {3, 3, 26, "1.1"},  {4, 2, 1, "1.05"},  {4, 2, 2, "1.02"},
      {4, 2, 3, "1.0"},   {4, 3, 1, "1.45"},  {4, 3, 24, "1.22"}, {4, 3, 25, "1.2"},  {5, 3, 4, "1.44"},
      {5, 3, 5, "1.42"},  {5, 3, 25, "1.21"}, {5, 3, 26, "1.2"},  {6, 3, 1, "1.5"},   {6, 3, 2, "1.48"},
      {6, 3, 6, "1.4"},   {6, 3, 7, "1.39"},  {6, 3, 25, "1.21"}, {6, 3, 32, "1.2"},  {6, 2, 32, "1.0"},
      // Out-of-range class and activity are taken at the nearest end.
      {0, 3, 1, "1.06"},  {7, 3, 1, "1.5"},   {6, 3, 0, "1.5"},   {6, 3, 40, "1.2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qratio(c.cls, c.type, c.act), std::strtof(c.decimal, nullptr))
        << c.cls << " " << c.type << " " << c.act;
}

TEST(ipbq, setqipbClampsAndKeepsExtendedPrecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Expected values: ratio x base in extended precision, stored as float.
  auto ext = [](const char* ratio, float base) {
    return static_cast<float>(static_cast<long double>(std::strtof(ratio, nullptr)) * base);
  };
  const struct {
    int cls, act;
    float base, qi, qp, qb;
  } cases[] = {
      {6, 1, 30.0f, 30.0f, 31.0f, 31.0f},  // P 31.5 clamped
      {1, 1, 0.5f, 1.0f, 1.0f, 1.0f},
      {6, 32, 0.5f, 1.0f, 1.0f, 1.0f},
      {4, 2, 7.3f, 7.3f, ext("1.02", 7.3f), ext("1.44", 7.3f)},
      {1, 1, 13.7f, 13.7f, ext("0.8", 13.7f), ext("1.06", 13.7f)},
      {3, 25, 27.9f, 27.9f, 27.9f, ext("1.11", 27.9f)},  // 30.969: stays below 31
      {2, 9, 40.0f, 31.0f, 31.0f, 31.0f},
      {2, 9, nan, 1.0f, 1.0f, 1.0f},  // not a number fails the lower bound
  };
  for (const auto& c : cases) {
    float qi = 0, qp = 0, qb = 0;
    setqipb(qi, qp, qb, c.base, c.base, c.base, c.cls, c.act);
    EXPECT_EQ(qi, c.qi) << c.cls << " " << c.act << " " << c.base;
    EXPECT_EQ(qp, c.qp) << c.cls << " " << c.act << " " << c.base;
    EXPECT_EQ(qb, c.qb) << c.cls << " " << c.act << " " << c.base;
  }
}

TEST(ipbq, pictureQuantiserTimes1000) {
  const struct {
    float q, factor;
    int32_t want;
  } cases[] = {
      {30.0f, 1.05f, 31000},  // 31.5 capped at 31.0
      {4.5f, 1.0f, 4500},
      {10.0f, 1.1f, 11000},
      {2.0f, 1.1025f, 2205},
      {7.77f, 1.0f, 7770},
  };
  for (const auto& c : cases) EXPECT_EQ(qx1000(c.q, c.factor), c.want) << c.q << " x " << c.factor;
  ipbq set;
  for (int j = 0; j <= maxgoppics; ++j) EXPECT_EQ(set.factors[static_cast<std::size_t>(j)], 1.0f);
}

}  // namespace
}  // namespace ostrel
