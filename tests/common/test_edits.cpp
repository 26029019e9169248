// The fixed-width edits: right alignment, asterisks for numbers that do not fit, decimals, texts
// cut to their field, and the leading blanks removed.
#include "common/edits.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

TEST(Edits, Integers) {
  struct {
    int64_t v;
    int w;
    std::string want;
  } cases[] = {{0, 6, "     0"}, {123456, 6, "123456"}, {1234567, 6, "******"}, {-12, 4, " -12"},
               {-123, 3, "***"},   {5, 1, "5"},           {12, 1, "*"},          {int64_t{1} << 40, 14, " 1099511627776"}};
  for (const auto& c : cases) EXPECT_EQ(fmti(c.v, c.w), c.want) << c.v << " I" << c.w;
}

TEST(Edits, Reals) {
  struct {
    double v;
    int w, d;
    std::string want;
  } cases[] = {{29.97, 8, 3, "  29.970"}, {17.142857, 6, 1, "  17.1"}, {120.0, 6, 1, " 120.0"},
               {4.4, 5, 2, " 4.40"},      {123456.7, 6, 1, "******"},  {-1.25, 6, 2, " -1.25"},
               {0.0, 12, 4, "      0.0000"}, {754.32, 13, 2, "       754.32"}};
  for (const auto& c : cases) EXPECT_EQ(fmtf(c.v, c.w, c.d), c.want) << c.v;
}

TEST(Edits, TextsAndLeftAdjustment) {
  EXPECT_EQ(fmta("I", 5), "    I");
  EXPECT_EQ(fmta("   alt", 10), "       alt");
  EXPECT_EQ(fmta("zigzag", 4), "zigz");
  EXPECT_EQ(fmta("", 3), "   ");
  EXPECT_EQ(adjustl("   12  "), "12  ");
  EXPECT_EQ(adjustl("    "), "");
  EXPECT_EQ(adjustl("x"), "x");
}

}  // namespace
}  // namespace ostrel
