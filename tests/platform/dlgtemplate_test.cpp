/*
 * Tests the text template parser and the lookup by number. `parsetemplate` reads a `dialog`
 * statement, then header lines and control lines, skipping `#` comments and blank lines and
 * accepting CRLF endings. On failure it returns null and writes the line number and the reason to
 * `error`. `findtemplate` returns the resource whose dialog id matches and still finds later
 * templates past one that fails to parse.
 */
#include "platform/dlgtemplate.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(DlgTemplate, ParsesDialogAndControls) {
  std::string error;
  auto t = parsetemplate(
      "# comment\n"
      "dialog 7\r\n"
      "size 100 50\n"
      "caption \"  A \"\"quoted\"\" one \"\n"
      "font \"MS Shell Dlg 2\" 8\n"
      "style popup caption\n"
      "icon 103\n"
      "\n"
      "static  -1  1 2 30 8 \"label\"\n"
      "updown 1010 3 4 10 11 \"\" arrowkeys range=1,5\n",
      &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->id, 7);
  EXPECT_EQ(t->w, 100);
  EXPECT_EQ(t->h, 50);
  // Doubled quotes inside a caption become one quote, and the leading and trailing spaces stay.
  EXPECT_EQ(t->caption, "  A \"quoted\" one ");
  EXPECT_EQ(t->font, "MS Shell Dlg 2");
  EXPECT_EQ(t->fontsize, 8);
  EXPECT_EQ(t->style, (std::vector<std::string>{"popup", "caption"}));
  EXPECT_EQ(t->icon, 103);
  ASSERT_EQ(t->controls.size(), 2u);
  const ctltemplate& u = t->controls[1];
  EXPECT_EQ(u.kind, ctlkind::updown);
  EXPECT_EQ(u.id, 1010);
  EXPECT_EQ(u.x, 3);
  EXPECT_EQ(u.h, 11);
  EXPECT_TRUE(u.hasstyle("arrowkeys"));
  // `range=lo,hi` is parsed into `lo` and `hi`, while a plain word such as `arrowkeys` is kept as
  // a style.
  EXPECT_EQ(u.lo, 1);
  EXPECT_EQ(u.hi, 5);
}

TEST(DlgTemplate, RefusesMalformedTextNamingTheLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 0: no dialog statement"},
      {"size 1 2\n", "line 1: expected: dialog <id>"},
      {"dialog 1\nsize 1\n", "line 2: expected: size <w> <h>"},
      {"dialog 1\ncaption \"open\n", "line 2: missing closing quote"},
      {"dialog 1\nwidget 1 0 0 1 1 \"\"\n", "line 2: unknown statement"},
      {"dialog 1\nstatic 5 0 0 1\n", "line 2: expected: <kind> <id> <x> <y> <w> <h> \"<caption>\" [style...]"},
      {"dialog 1\nupdown 5 0 0 1 1 \"\" range=1\n", "line 2: expected: range=<lo>,<hi>"},
      {"dialog 1\nstatic 5 0 0 1 1 \"\"\nedit 5 0 0 1 1 \"\"\n", "line 3: control id used twice"},
      {"dialog 1\nitems 5 \"a\"\n", "line 2: items of no combo box, list box or tab control above"},
      {"dialog 1\nedit 5 0 0 1 1 \"\"\nitems 5 \"a\"\n", "line 3: items of no combo box, list box or tab control above"},
      {"dialog 1\ncombo 5 0 0 1 1 \"\"\nitems x \"a\"\n", "line 3: expected: items <id> \"<entry>\" ..."},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parsetemplate(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(DlgTemplate, FindsATemplateByNumber) {
  const resource res[] = {{"a.dlg", "dialog 101\nsize 1 1\n"},
                          {"broken.dlg", "dialog x\n"},
                          {"b.dlg", "dialog 103\nsize 2 2\n"}};
  ASSERT_TRUE(findtemplate(res, 103));
  EXPECT_EQ(findtemplate(res, 103)->w, 2);
  EXPECT_EQ(findtemplate(res, 101)->w, 1);
  // No resource defines dialog 102, so the lookup gives null.
  EXPECT_FALSE(findtemplate(res, 102));
}

}  // namespace
}  // namespace ostrel
