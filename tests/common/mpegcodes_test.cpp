/*
 * Tests fpscode, which returns num/den as a rate and sets an MPEG frame-rate code, and fcode,
 * which maps a motion range to an f code; both are checked against tables of expected results.
 */
#include "common/mpegcodes.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MpegCodes, FrameRateCode) {
  // A rate near 24 (4801/200 = 24.005, 24009/1000 = 24.009) still gets code 2, while 24.011 gets
  // 0, as do 15 fps and a zero, negative or zero-denominator rate.
  struct {
    int num, den, code;
  } cases[] = {
      {24000, 1001, 1}, {24, 1, 2},     {4801, 200, 2},   {25, 1, 3},    {30000, 1001, 4},
      {30, 1, 5},       {50, 1, 6},     {60000, 1001, 7}, {60, 1, 8},    {15, 1, 0},
      {24009, 1000, 2}, {24011, 1000, 0}, {0, 1, 0},        {25, 0, 0},    {-25, 1, 0},
  };
  for (const auto& c : cases) {
    int code = -1;
    double rate = fpscode(c.num, c.den, code);
    EXPECT_EQ(code, c.code) << c.num << "/" << c.den;
    // With a zero denominator num/den has no finite value, so only the code is checked.
    if (c.den != 0) {
      EXPECT_DOUBLE_EQ(rate, static_cast<double>(c.num) / c.den);
    }
  }
}

TEST(MpegCodes, FCode) {
  struct {
    // Each f covers twice the range of the one before, up to 8 << (f - 1): 8 is f 1, 16 is f 2, 64
    // is f 4 and 2048 is f 9; above 2048 the result is 0, and 0 or a negative range gives 1.
    int range, f;
  } cases[] = {{0, 1},  {8, 1},     {9, 2},     {16, 2},    {17, 3},   {64, 4},
               {65, 5}, {1024, 8},  {1025, 9},  {2048, 9},  {2049, 0}, {-4, 1}};
  for (const auto& c : cases) EXPECT_EQ(fcode(c.range), c.f) << c.range;
}

}  // namespace
}  // namespace ostrel
