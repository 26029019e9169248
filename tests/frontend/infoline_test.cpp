// The info line: replacing and appending, the 200-character cut with its ellipsis and the whole
// text as the control's tip, the line break from column 101, line feeds in the text, and the
// control emptied while the line keeps its text.
#include "frontend/shell/infoline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "resources/resources.h"
#include "frontend/shell/entry.h"

namespace ostrel {
namespace {

// A text of `n` letters with blanks at the given 1-based positions.
std::string lettered(std::size_t n, std::vector<std::size_t> blanks) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  for (std::size_t b : blanks) s[b - 1] = ' ';
  return s;
}

class InfoLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loaddialogs(g, pavluneresources())); }
  std::string shown() const { return g.dlg.main->gettext(ctl_infoline); }
  guirun g;
};

TEST_F(InfoLine, ReplaceAndAppend) {
  const std::string long150 = lettered(150, {95, 99, 104, 120});
  std::string long150broken = long150;
  long150broken[103] = '\n';
  struct step {
    std::string text;
    bool append;
  };
  struct {
    const char* what;
    std::vector<step> steps;
    std::string line;  // the line after the steps, without its trailing blanks
    std::string tip;   // the whole text of a line that was cut, as the control's tip
  } cases[] = {
      {"replace after a long line", {{long150, false}, {" encoding finished", false}}, " encoding finished", ""},
      {"append follows the last non-blank",
       {{" D2V project file opened   ", false}, {", Avisynth.dll loaded", true}},
       " D2V project file opened, Avisynth.dll loaded", ""},
      {"the break at the first blank from column 101", {{long150, false}}, long150broken, ""},
      {"append to a broken line keeps one break", {{long150, false}, {"!", true}}, long150broken + "!", ""},
      {"append to a used length of 190 fills the line", {{lettered(190, {}), false}, {"0123456789", true}},
       lettered(190, {}) + "0123456789", ""},
      {"append past the line's end: cut with an ellipsis",
       {{lettered(190, {}), false}, {"0123456789ABCDEFGHIJKLMNOPQRST", true}},
       lettered(190, {}) + "0123456...", lettered(190, {}) + "0123456789ABCDEFGHIJKLMNOPQRST"},
      {"append to a full line", {{lettered(200, {}), false}, {", ERROR, x", true}}, lettered(197, {}) + "...",
       lettered(200, {}) + ", ERROR, x"},
      {"a replacing text is cut at 200", {{lettered(230, {}), false}}, lettered(197, {}) + "...", lettered(230, {})},
      {"a cut line's appends go to its whole text",
       {{lettered(230, {}), false}, {", one", true}, {", two", true}}, lettered(197, {}) + "...",
       lettered(230, {}) + ", one, two"},
      {"a replace after a cut line", {{lettered(230, {}), false}, {" done", false}}, " done", ""},
      {"a cut line keeps its break; the tip shows line feeds as blanks",
       {{long150, false}, {"\n" + lettered(60, {}), true}}, long150broken + " " + lettered(46, {}) + "...",
       long150 + " " + lettered(60, {})},
      {"a line feed shows as a blank", {{" one\ntwo\n", false}}, " one two", ""},
      {"no blank after column 100: no break", {{lettered(180, {40}), false}}, lettered(180, {40}), ""},
      {"an empty replace blanks the line", {{" something", false}, {"", false}}, "", ""},
      {"an all-blank replace blanks the line", {{" something", false}, {"     ", false}}, "", ""},
      {"an empty append changes nothing", {{" something", false}, {"   ", true}}, " something", ""},
  };
  for (const auto& c : cases) {
    infomsg(g, "", false);
    for (const step& s : c.steps) infomsg(g, s.text, s.append);
    EXPECT_EQ(g.infoline.size(), infolinelen) << c.what;
    EXPECT_EQ(std::string(rtrim(g.infoline)), c.line) << c.what;
    EXPECT_EQ(shown(), c.line) << c.what;
    EXPECT_EQ(g.dlg.main->tip(ctl_infoline), c.tip) << c.what;
  }
}

// The line holds 200 characters, however many bytes each takes, and a cut never splits one: the
// ellipsis follows the last whole character.
TEST_F(InfoLine, TheLineCountsCharactersAndACutEndsAfterAWholeOne) {
  const std::string e = "\xc3\xa9";             // e-acute, two bytes
  const std::string ka = "\xe3\x82\xab";        // katakana ka, three bytes
  const std::string face = "\xf0\x9f\x98\x80";  // an emoji, four bytes
  auto times = [](const std::string& c, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += c;
    return s;
  };
  struct {
    const char* what;
    std::string text, line;
    bool cut;
  } cases[] = {
      {"196 letters and three e-acute fit", lettered(196, {}) + times(e, 3), lettered(196, {}) + times(e, 3), false},
      {"200 katakana fit", times(ka, 200), times(ka, 200), false},
      {"201 katakana are cut after 197", times(ka, 201), times(ka, 197) + "...", true},
      {"196 letters and five four-byte characters are cut after the first",
       lettered(196, {}) + times(face, 5), lettered(196, {}) + face + "...", true},
  };
  for (const auto& c : cases) {
    infomsg(g, c.text, false);
    EXPECT_EQ(shown(), c.line) << c.what;
    EXPECT_EQ(u8count(g.infoline), infolinelen) << c.what;  // blank-padded to 200 characters
    EXPECT_EQ(g.dlg.main->tip(ctl_infoline), c.cut ? c.text : std::string()) << c.what;
  }
  // The break from column 101 counts characters too: the first blank at character 101 or later.
  const std::string broken = times(ka, 100) + " " + times(ka, 20) + " " + times(ka, 10);
  infomsg(g, broken, false);
  EXPECT_EQ(shown(), times(ka, 100) + "\n" + times(ka, 20) + " " + times(ka, 10));
}

TEST_F(InfoLine, ClearEmptiesTheControlOnly) {
  infomsg(g, " frame range set to all frames in video", false);
  clearinfo(g);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(std::string(rtrim(g.infoline)), " frame range set to all frames in video");
  infomsg(g, ", WARNING, input file not found", true);
  EXPECT_EQ(shown(), " frame range set to all frames in video, WARNING, input file not found");
  // So with a line that was cut: its tip goes and comes back with it.
  infomsg(g, lettered(230, {}), false);
  clearinfo(g);
  EXPECT_EQ(g.dlg.main->tip(ctl_infoline), "");
  infomsg(g, "!", true);
  EXPECT_EQ(shown(), lettered(197, {}) + "...");
  EXPECT_EQ(g.dlg.main->tip(ctl_infoline), lettered(230, {}) + "!");
  clearinfo(g);
  infomsg(g, " PanScan not activated", false);
  EXPECT_EQ(shown(), " PanScan not activated");
}

}  // namespace
}  // namespace ostrel
