// The info line: replacing and appending, the 200-character cut, the line break from column 101,
// line feeds in the text, and the control emptied while the line keeps its text.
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
  } cases[] = {
      {"replace after a long line", {{long150, false}, {" encoding finished", false}}, " encoding finished"},
      {"append follows the last non-blank",
       {{" D2V project file opened   ", false}, {", Avisynth.dll loaded", true}},
       " D2V project file opened, Avisynth.dll loaded"},
      {"the break at the first blank from column 101", {{long150, false}}, long150broken},
      {"append to a broken line keeps one break", {{long150, false}, {"!", true}}, long150broken + "!"},
      {"append to a used length of 190 keeps 10 characters",
       {{lettered(190, {}), false}, {"0123456789ABCDEFGHIJKLMNOPQRST", true}},
       lettered(190, {}) + "0123456789"},
      {"append to a full line drops it", {{lettered(200, {}), false}, {", ERROR, x", true}}, lettered(200, {})},
      {"a replacing text is cut at 200", {{lettered(230, {}), false}}, lettered(200, {})},
      {"a line feed shows as a blank", {{" one\ntwo\n", false}}, " one two"},
      {"no blank after column 100: no break", {{lettered(180, {40}), false}}, lettered(180, {40})},
      {"an empty replace blanks the line", {{" something", false}, {"", false}}, ""},
      {"an all-blank replace blanks the line", {{" something", false}, {"     ", false}}, ""},
      {"an empty append changes nothing", {{" something", false}, {"   ", true}}, " something"},
  };
  for (const auto& c : cases) {
    g.infoline.assign(infolinelen, ' ');
    for (const step& s : c.steps) infomsg(g, s.text, s.append);
    EXPECT_EQ(g.infoline.size(), infolinelen) << c.what;
    EXPECT_EQ(std::string(rtrim(g.infoline)), c.line) << c.what;
    EXPECT_EQ(shown(), c.line) << c.what;
  }
}

TEST_F(InfoLine, ClearEmptiesTheControlOnly) {
  infomsg(g, " frame range set to all frames in video", false);
  clearinfo(g);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(std::string(rtrim(g.infoline)), " frame range set to all frames in video");
  infomsg(g, ", WARNING, input file not found", true);
  EXPECT_EQ(shown(), " frame range set to all frames in video, WARNING, input file not found");
  clearinfo(g);
  infomsg(g, " PanScan not activated", false);
  EXPECT_EQ(shown(), " PanScan not activated");
}

}  // namespace
}  // namespace ostrel
