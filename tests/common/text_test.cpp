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

// Characters as UTF-8 holds them: a well-formed sequence is one; a byte that begins none (a
// stray continuation, a sequence cut short, an overlong form, a surrogate, a code point beyond
// U+10FFFF, a byte no sequence starts with) is one of its own, and the bytes after it are read
// afresh.
TEST(Text, Utf8Characters) {
  struct {
    const char* what;
    std::string s;
    std::size_t count;
    std::string first2, last2;
  } cases[] = {
      {"ASCII", "abc", 3, "ab", "bc"},
      {"2, 3 and 4 bytes", "é本𠮷", 3, "é本", "本𠮷"},
      {"the highest code points", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", 3, "\xdf\xbf\xef\xbf\xbf",
       "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"stray continuation bytes", "\x80\xbf" "a", 3, "\x80\xbf", "\xbf" "a"},
      {"a sequence cut short by the end", "a\xe6\x9c", 3, "a\xe6", "\xe6\x9c"},
      {"a sequence cut short by a letter", "\xf0\xa0\xae" "b", 4, "\xf0\xa0", "\xae" "b"},
      {"overlong forms", "\xc0\x80\xc1\xbf\xe0\x80\x80\xf0\x80\x80\x80", 11, "\xc0\x80", "\x80\x80"},
      {"a surrogate", "\xed\xa0\x80\xed\x9f\xbf", 4, "\xed\xa0", "\x80\xed\x9f\xbf"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", 6, "\xf4\x90", "\xf5\x80"},
      {"Latin-1", "J\xe9r\xf4me", 6, "J\xe9", "me"},
      {"empty", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(u8count(c.s), c.count);
    EXPECT_EQ(u8first(c.s, 2), c.first2);
    EXPECT_EQ(u8last(c.s, 2), c.last2);
    EXPECT_EQ(u8first(c.s, 99), c.s);
    EXPECT_EQ(u8last(c.s, 99), c.s);
  }
  // The longest start of whole characters within a number of bytes.
  EXPECT_EQ(u8fit("ab本c", 4), "ab");
  EXPECT_EQ(u8fit("ab本c", 5), "ab本");
  EXPECT_EQ(u8fit("ab\xe6\x9c", 3), "ab\xe6");  // cut short: each byte whole
  EXPECT_EQ(u8fit("本", 0), "");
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
