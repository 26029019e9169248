/*
 * Tests listread, which fills typed items from one text or from lines drawn through a linesource,
 * and the single-number checks readsint and readsreal. The items helper gives each kind letter a
 * target that starts at a known value, so any item the read leaves alone shows up. Case tables
 * pair an input with its kinds, the expected liststat and the expected values. The result is ok,
 * end when input runs out first, or bad when a value does not parse, and items read before the
 * stop keep their values. The lines helper counts how many lines one read consumes.
 */
#include "common/listread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The items of one read, by kind: i int32, l int64, f float, d double, s text. Numbers start at
// -7 (-7.5 for reals) and texts at "old", so untouched items are seen.
struct items {
  // Every vector gets one slot per kind, but at position k only the vector named by kinds[k] is
  // handed to the read.
  explicit items(const std::string& kinds) : kinds(kinds), i(kinds.size(), -7), l(kinds.size(), -7),
                                             f(kinds.size(), -7.5f), d(kinds.size(), -7.5),
                                             s(kinds.size(), "old") {}
  // The pointers go into vectors that are never resized after construction, so they stay valid for
  // as long as this items object lives.
  std::vector<listitem> list() {
    std::vector<listitem> v;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      switch (kinds[k]) {
        case 'i': v.emplace_back(&i[k]); break;
        case 'l': v.emplace_back(&l[k]); break;
        case 'f': v.emplace_back(&f[k]); break;
        case 'd': v.emplace_back(&d[k]); break;
        // Any letter other than i, l, f or d makes a text item.
        default: v.emplace_back(&s[k]); break;
      }
    }
    return v;
  }
  // Item k as text: integers in decimal, reals compared as the exact value of the expected text.
  bool equals(std::size_t k, const std::string& want) const {
    switch (kinds[k]) {
      case 'i': return i[k] == std::stol(want);
      case 'l': return l[k] == std::stoll(want);
      // The exact comparison holds only if the reader rounds each text to the same float as
      // std::stof, so "1.5D-1" must come out as stof("0.15").
      case 'f': return f[k] == std::stof(want);
      case 'd': return d[k] == std::stod(want);
      default: return s[k] == want;
    }
  }
  std::string kinds;
  std::vector<int32_t> i;
  std::vector<int64_t> l;
  std::vector<float> f;
  std::vector<double> d;
  std::vector<std::string> s;
};

struct textcase {
  const char* text;
  const char* kinds;
  liststat want;
  std::vector<std::string> values;
};

// An unquoted text ends at a blank, comma or slash, so "<framenum>1234</framenum>" yields
// "<framenum>1234<". In "2* 9" the repeat has no value, so it stands for two nulls.
const textcase kTextCases[] = {
    {"5000", "i", liststat::ok, {"5000"}},
    {"  5000   ", "i", liststat::ok, {"5000"}},
    {"12 2", "ii", liststat::ok, {"12", "2"}},
    {"12,2", "ii", liststat::ok, {"12", "2"}},
    {"12 ,  2", "ii", liststat::ok, {"12", "2"}},
    {"\t12\t2\r", "ii", liststat::ok, {"12", "2"}},
    {"+42 -42", "ii", liststat::ok, {"42", "-42"}},
    // The text ends before the items are complete: what was read stays.
    {"12", "ii", liststat::end, {"12", "-7"}},
    {"", "i", liststat::end, {"-7"}},
    {"5 ,", "ii", liststat::end, {"5", "-7"}},
    // A slash ends the list and leaves the rest as it was.
    {"12 /", "ii", liststat::ok, {"12", "-7"}},
    {"12/3", "ii", liststat::ok, {"12", "-7"}},
    {"/", "i", liststat::ok, {"-7"}},
    // Nulls leave their items unchanged.
    {",3", "ii", liststat::ok, {"-7", "3"}},
    {"  ,  ", "i", liststat::ok, {"-7"}},
    {"1,,3", "iii", liststat::ok, {"1", "-7", "3"}},
    {"1, ,3", "iii", liststat::ok, {"1", "-7", "3"}},
    // Repeats.
    {"3*7", "iii", liststat::ok, {"7", "7", "7"}},
    {"2*7 9", "iii", liststat::ok, {"7", "7", "9"}},
    {"2* 9", "iii", liststat::ok, {"-7", "-7", "9"}},
    {"2*7", "i", liststat::ok, {"7"}},
    {"2*1.5", "ff", liststat::ok, {"1.5", "1.5"}},
    {"0*5", "i", liststat::bad, {"-7"}},
    {"x*5", "i", liststat::bad, {"-7"}},
    {"*5", "i", liststat::bad, {"-7"}},
    // Only as many values as items are read.
    {"7 8 9", "i", liststat::ok, {"7"}},
    {"5000,6000", "i", liststat::ok, {"5000"}},
    // Text that is not a number of the item's kind.
    {"5.0", "i", liststat::bad, {"-7"}},
    {"5000x", "i", liststat::bad, {"-7"}},
    {"abc", "i", liststat::bad, {"-7"}},
    {"-", "i", liststat::bad, {"-7"}},
    {"1 abc 3", "iii", liststat::bad, {"1", "-7", "-7"}},
    {"2147483647", "i", liststat::ok, {"2147483647"}},
    {"2147483648", "i", liststat::bad, {"-7"}},
    {"-2147483649", "i", liststat::bad, {"-7"}},
    {"2147483648", "l", liststat::ok, {"2147483648"}},
    // Reals.
    {"1.5e3", "f", liststat::ok, {"1500"}},
    {"1.5E+3", "f", liststat::ok, {"1500"}},
    {"1.5D-1", "f", liststat::ok, {"0.15"}},
    {"-.5", "f", liststat::ok, {"-0.5"}},
    {"5.", "f", liststat::ok, {"5"}},
    {"5", "f", liststat::ok, {"5"}},
    {"0.1", "d", liststat::ok, {"0.1"}},
    {".", "f", liststat::bad, {"-7.5"}},
    {"e5", "f", liststat::bad, {"-7.5"}},
    {"1e", "f", liststat::bad, {"-7.5"}},
    {"1.5.2", "f", liststat::bad, {"-7.5"}},
    {"1e99", "f", liststat::bad, {"-7.5"}},
    {"1e99", "d", liststat::ok, {"1e99"}},
    {"nan", "f", liststat::bad, {"-7.5"}},
    {"inf", "d", liststat::bad, {"-7.5"}},
    // Texts.
    {"abc def", "ss", liststat::ok, {"abc", "def"}},
    {"<framenum>1234</framenum>", "s", liststat::ok, {"<framenum>1234<"}},
    {"'a b, c/' d", "ss", liststat::ok, {"a b, c/", "d"}},
    {"'it''s'", "s", liststat::ok, {"it's"}},
    {"\"x\"", "s", liststat::ok, {"x"}},
    {"'open", "s", liststat::bad, {"old"}},
    {",x", "ss", liststat::ok, {"old", "x"}},
    // Mixed kinds.
    {"100 0.5", "if", liststat::ok, {"100", "0.5"}},
    {"10 20 2.5", "iif", liststat::ok, {"10", "20", "2.5"}},
};

TEST(listread, text) {
  for (const textcase& c : kTextCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" kinds " + c.kinds);
    // Each case gets fresh items, so values from one case cannot leak into the next.
    items it(c.kinds);
    const std::vector<listitem> list = it.list();
    // Passing nullptr for the count means the number of values given is not wanted.
    EXPECT_EQ(listread(c.text, std::span<const listitem>(list), nullptr), c.want);
    for (std::size_t k = 0; k < c.values.size(); ++k)
      EXPECT_TRUE(it.equals(k, c.values[k])) << "item " << k << " want " << c.values[k];
  }
}

// The count takes only items that got a value: "1,,3" gives 2 because the null is left out, and "4
// x" gives 1 because the read stops at x.
TEST(listread, givencountsvaluesnotnulls) {
  int32_t a = 0, b = 0, c = 0;
  int given = -1;
  EXPECT_EQ(listread("1,,3", {&a, &b, &c}, &given), liststat::ok);
  EXPECT_EQ(given, 2);
  EXPECT_EQ(listread("/", {&a}, &given), liststat::ok);
  EXPECT_EQ(given, 0);
  EXPECT_EQ(listread("4 x", {&a, &b}, &given), liststat::bad);
  EXPECT_EQ(given, 1);
}

// Lines handed out one by one, counting how many were taken.
struct lines {
  explicit lines(std::vector<std::string> l) : all(std::move(l)) {}
  // The lambda holds this, so the lines object must outlive the source it returns. Once every line
  // has been taken it returns false, which the read treats as the end of input.
  linesource source() {
    return [this](std::string& line) {
      if (taken >= all.size()) return false;
      line = all[taken++];
      return true;
    };
  }
  std::vector<std::string> all;
  // The index of the next line to hand out, and also the number taken so far.
  std::size_t taken = 0;
};

struct linecase {
  std::vector<std::string> input;
  const char* kinds;
  liststat want;
  std::vector<std::string> values;
  std::size_t taken;  // lines consumed by the read
};

// One read takes lines until its items are full. Blank lines are skipped, values left over on the
// last line are dropped ("1 2 3 4" takes one line), and a slash or a bad value stops without
// taking more. A repeat of nulls such as "2*" carries the read on to the next line.
const linecase kLineCases[] = {
    {{"1 2", "3"}, "iii", liststat::ok, {"1", "2", "3"}, 2},
    {{"", "   ", "4 5"}, "ii", liststat::ok, {"4", "5"}, 3},
    {{"1 2 3 4", "5"}, "ii", liststat::ok, {"1", "2"}, 1},
    {{"1"}, "iii", liststat::end, {"1", "-7", "-7"}, 1},
    {{}, "i", liststat::end, {"-7"}, 0},
    {{"1,", ",3"}, "iii", liststat::ok, {"1", "-7", "3"}, 2},
    {{"1 2 / 9", "8"}, "iii", liststat::ok, {"1", "2", "-7"}, 1},
    {{"1 x", "3"}, "iii", liststat::bad, {"1", "-7", "-7"}, 1},
    {{"2*", "5"}, "iii", liststat::ok, {"-7", "-7", "5"}, 2},
    {{"100", "0.25"}, "if", liststat::ok, {"100", "0.25"}, 2},
};

TEST(listread, lines) {
  for (const linecase& c : kLineCases) {
    SCOPED_TRACE(std::string("kinds ") + c.kinds + ", first line \"" +
                 (c.input.empty() ? "" : c.input[0]) + "\"");
    lines src(c.input);
    items it(c.kinds);
    const std::vector<listitem> list = it.list();
    EXPECT_EQ(listread(src.source(), std::span<const listitem>(list), nullptr), c.want);
    for (std::size_t k = 0; k < c.values.size(); ++k)
      EXPECT_TRUE(it.equals(k, c.values[k])) << "item " << k << " want " << c.values[k];
    // This shows that a read takes no line beyond the one where it finished.
    EXPECT_EQ(src.taken, c.taken);
  }
}

// Values left on a line are dropped, so the second read starts at the blank line and then "4 5",
// not at 3. The third read finds only 6 before the end, and b keeps 5.
TEST(listread, eachreadstartsonanewline) {
  lines src({"1 2 3", "", "4 5", "6"});
  // One source is shared by all three reads, so the lines each read takes stay taken for the next.
  const linesource next = src.source();
  int32_t a = 0, b = 0;
  EXPECT_EQ(listread(next, {&a, &b}), liststat::ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(listread(next, {&a, &b}), liststat::ok);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(listread(next, {&a, &b}), liststat::end);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 5);
}

// Whether a text reads as one number: the first value only, which must end at a blank, a comma
// or the end of the text.
TEST(listread, readsoneleadingnumber) {
  // 2147483648 is too large for int32 but still reads as a real. 1e999 overflows even a double,
  // and a repeat, a slash or letters after the digits reject the text for both checks.
  const struct {
    const char* text;
    bool isint;
    int32_t i;
    bool isreal;
    double d;
  } cases[] = {
      {"12", true, 12, true, 12},
      {"  -12  x", true, -12, true, -12},
      {"+7,9", true, 7, true, 7},
      {"4.5", false, 0, true, 4.5},
      {"4.5 x", false, 0, true, 4.5},
      {".5", false, 0, true, 0.5},
      {"5.", false, 0, true, 5},
      {"1e3", false, 0, true, 1000},
      {"2D-1", false, 0, true, 0.2},
      {"12abc", false, 0, false, 0},
      {"3/4", false, 0, false, 0},
      {"2*3", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"   ", false, 0, false, 0},
      {",5", false, 0, false, 0},
      {".", false, 0, false, 0},
      {"--1", false, 0, false, 0},
      {"2147483648", false, 0, true, 2147483648.0},
      {"-2147483648", true, INT32_MIN, true, -2147483648.0},
      {"1e999", false, 0, false, 0},
  };
  // The targets start at -7 or -7.5 so that a failed check can be seen to leave them unchanged.
  for (const auto& c : cases) {
    int32_t i = -7;
    double d = -7.5;
    float f = -7.5f;
    EXPECT_EQ(readsint(c.text, i), c.isint) << c.text;
    EXPECT_EQ(i, c.isint ? c.i : -7) << c.text;
    EXPECT_EQ(readsreal(c.text, d), c.isreal) << c.text;
    EXPECT_EQ(d, c.isreal ? c.d : -7.5) << c.text;
    // The float overload must give the same answer as the double one and store the double result
    // rounded to float.
    EXPECT_EQ(readsreal(c.text, f), c.isreal) << c.text;
    EXPECT_EQ(f, c.isreal ? static_cast<float>(c.d) : -7.5f) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
