#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

TEST(Text, TrimmedLength) {
  struct {
    std::string s;
    std::size_t n;
  } cases[] = {{"", 0}, {"   ", 0}, {"abc", 3}, {"abc   ", 3}, {" a b ", 4},
               {std::string("ab\0  ", 5), 3}, {"\t ", 1}};
  for (const auto& c : cases) EXPECT_EQ(trimlen(c.s), c.n) << '"' << c.s << '"';
}

TEST(Text, FieldToSystemText) {
  struct {
    std::string field;
    std::size_t dstlen;
    std::string want;
  } cases[] = {
      {"abc", 10, "abc"},                      // fits: the text, then its NUL
      {"abc       ", 10, "abc"},               // trailing blanks dropped
      {"0123456789", 10, "012345678"},         // as long as the destination: last place is the NUL
      {"0123456789abc", 10, "012345678"},      // longer: cut
      {"  lead", 10, "  lead"},                // leading blanks stay
      {"", 10, ""},
      {"abc", 1, ""},                          // room for the NUL only
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(f2cstr(c.field, c.dstlen), c.want) << c.field;
}

TEST(Text, SystemTextToField) {
  struct {
    std::string field;
    std::size_t dstlen;
    std::string want;
  } cases[] = {
      {std::string("abc\0      ", 10), 10, "abc"},  // NUL taken as the last non-blank
      {std::string("abc\0", 4), 2, "ab"},           // cut to the destination
      {"          ", 10, ""},                       // nothing returned
      {"", 10, ""},
      {"abcd", 10, "abc"},  // without a NUL the last non-blank character is still taken for it
  };
  for (const auto& c : cases) EXPECT_EQ(c2fstr(c.field, c.dstlen), c.want);
}

TEST(Text, Hhmmss) {
  struct {
    int s;
    const char* want;
  } cases[] = {
      {0, " 0:00:00"},       {59, " 0:00:59"},       {60, " 0:01:00"},
      {3725, " 1:02:05"},    {45296, "12:34:56"},    {359999, "99:59:59"},
      {360000, "**:00:00"},  {2147483647, "**:14:07"}, {-5, " 0:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hhmmss(c.s), c.want) << c.s;
}

TEST(Text, CaseAndTabs) {
  struct {
    std::string in, up, low, untab;
  } cases[] = {
      {"Abc-XYZ 09", "ABC-XYZ 09", "abc-xyz 09", "Abc-XYZ 09"},
      {"\tx\ty", "\tX\tY", "\tx\ty", " x y"},
      {"\xe4\xc4\xdf", "\xe4\xc4\xdf", "\xe4\xc4\xdf", "\xe4\xc4\xdf"},  // bytes above 127 stay
      {"*silent", "*SILENT", "*silent", "*silent"},
  };
  for (const auto& c : cases) {
    std::string u = c.in, l = c.in, t = c.in;
    upcase(u);
    lowcase(l);
    tab2blank(t);
    EXPECT_EQ(u, c.up);
    EXPECT_EQ(l, c.low);
    EXPECT_EQ(t, c.untab);
  }
}

}  // namespace
}  // namespace ostrel
