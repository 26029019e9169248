// The settings-file writer: whole files against their expected bytes, the rules of single lines
// as tables of cases, the values it stores, the constant-quantiser abort, names it refuses, and
// files it cannot write.
#include "frontend/shell/writeini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/entry.h"
#include "resources/resources.h"
#include "tests/frontend/inisets.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

std::string slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void spit(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary);
  f << bytes;
}

std::string golden(const std::string& set) {
  return slurp(std::string(OSTREL_SOURCE_DIR) + "/tests/frontend/golden/" + set + ".ini");
}

// The file's lines without their CR LF ends.
std::vector<std::string> splitlines(const std::string& bytes) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      v.push_back(bytes.substr(at) + "<no line end>");
      break;
    }
    v.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return v;
}

class WriteIni : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::inipages(*g, dir.path()));
  }
  dialog& page(int id) { return *g->dlg.page(id); }
  std::string info() const { return std::string(rtrim(g->infoline)); }
  // Writes the program's file and returns its lines.
  std::vector<std::string> lines() {
    writeini(*g, 1);
    EXPECT_TRUE(g->flags.iniwritten) << info();
    return splitlines(slurp(g->paths.defini));
  }
  bool has(const std::vector<std::string>& l, const std::string& line) {
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // The line that starts with `key` followed by a blank, or the flag line `key`; "" when none.
  static std::string find(const std::vector<std::string>& l, const std::string& key) {
    for (const std::string& s : l) {
      if (s == key || s.rfind(key + " ", 0) == 0) return s;
    }
    return "";
  }

  tempdir dir;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

TEST_F(WriteIni, EveryControlSetAgainstItsExpectedFile) {
  for (const testing::iniset& set : testing::inisets()) {
    g = std::make_unique<guirun>();
    SetUp();
    set.apply(*g);
    g->infoline.assign(infolinelen, 'x');
    writeini(*g, 1);
    EXPECT_TRUE(g->flags.iniwritten) << set.name;
    EXPECT_EQ(info(), " file successfully written") << set.name;
    const std::string want = golden(set.name);
    ASSERT_FALSE(want.empty()) << set.name;
    EXPECT_EQ(splitlines(slurp(g->paths.defini)), splitlines(want)) << set.name;
    EXPECT_EQ(slurp(g->paths.defini), want) << set.name;

    // The user's file is the same, byte for byte.
    writeini(*g, 2);
    EXPECT_TRUE(g->flags.iniwritten) << set.name;
    EXPECT_EQ(slurp(g->paths.userini), want) << set.name;
  }
}

TEST_F(WriteIni, WorkedLines) {
  g->state.panscanon = true;
  g->video.pswidth = 528;
  g->video.psheight = 480;
  for (int k = 0; k < 12; ++k) {
    g->panscan.frame[k] = 300 + k;
    g->panscan.offset[k] = -16;
  }
  g->panscan.count = 12;
  g->zones.count = 1;
  g->zones.frame[0] = 1500;
  g->zones.factor[0] = 0.8f;
  for (int id : {1401, 1402, 1403, 1404}) page(106).settext(id, std::to_string(id - 1400));
  const auto l = lines();
  EXPECT_TRUE(has(l, "*PANSCAN          528 480 12"));
  EXPECT_TRUE(has(l, "300" + std::string(6, ' ') + "  -16" + std::string(4, ' ') + "0"));
  EXPECT_TRUE(has(l, "1500" + std::string(7, ' ') + "0.8"));
  EXPECT_TRUE(has(l, "*TIMECODE         1  2  3  4"));
}

TEST_F(WriteIni, TheValuesItStoresAndTheLinesTheyGive) {
  struct {
    const char* what;
    int page, edit;
    const char* text;
    bool enabled;
    std::string line;  // "" for none
    int guistate::*field;
    int before, after;
  } ints[] = {
      {"a bias is written above 0", 105, 1306, "30", true, "*BIAS             30", &guistate::bias, 7, 30},
      {"a bias of 0 is stored, not written", 105, 1306, "0", true, "", &guistate::bias, 7, 0},
      {"a bias above 100", 105, 1306, "150", true, "*BIAS             100", &guistate::bias, 7, 100},
      {"a disabled bias edit is not read", 105, 1306, "40", false, "", &guistate::bias, 7, 7},
      {"a bias that is no number keeps the stored one", 105, 1306, "abc", true, "*BIAS             7",
       &guistate::bias, 7, 7},
      {"a wait above 99", 105, 1316, "150", true, "*WAIT             99", &guistate::waitsecs, 5, 99},
      {"the wait of 5 writes nothing", 105, 1316, "5", true, "", &guistate::waitsecs, 12, 5},
      {"an empty wait keeps the stored one", 105, 1316, "", true, "*WAIT             12", &guistate::waitsecs, 12,
       12},
      {"a negative wait", 105, 1316, "-3", true, "*WAIT             0", &guistate::waitsecs, 5, 0},
  };
  for (const auto& c : ints) {
    g->state.*c.field = c.before;
    page(c.page).settext(c.edit, c.text);
    page(c.page).setenabled(c.edit, c.enabled);
    const auto l = lines();
    const std::string key = c.edit == 1306 ? "*BIAS" : "*WAIT";
    EXPECT_EQ(find(l, key), c.line) << c.what;
    EXPECT_EQ(g->state.*c.field, c.after) << c.what;
    page(c.page).setenabled(c.edit, true);
  }

  struct {
    const char* text;
    bool enabled;
    std::string line;
    float before, after;
  } factors[] = {
      {"3", true, "*MINBRFAC         2.00", 1.0f, 2.0f},
      {"1", true, "", 1.5f, 1.0f},
      {"0.1", true, "*MINBRFAC         0.50", 1.0f, 0.5f},
      {"0.75", true, "*MINBRFAC         0.75", 1.0f, 0.75f},
      {"1.5", false, "", 1.25f, 1.25f},  // a disabled edit is not read and writes no line
      {"1.5", false, "", 1.0f, 1.0f},
      {"x", true, "*MINBRFAC         1.25", 1.25f, 1.25f},
  };
  for (const auto& c : factors) {
    g->state.minbrfac = c.before;
    page(105).settext(1305, c.text);
    page(105).setenabled(1305, c.enabled);
    EXPECT_EQ(find(lines(), "*MINBRFAC"), c.line) << c.text;
    EXPECT_EQ(g->state.minbrfac, c.after) << c.text;
  }
}

TEST_F(WriteIni, TimeCodeMasksAndFramesAreStoredAfterTheirClamps) {
  struct {
    std::vector<const char*> texts;
    std::string line;
    std::vector<int> stored;
  } cases[] = {
      {{"25", "61", "0", "0"}, "*TIMECODE         23 59  0  0", {23, 59, 0, 0}},
      {{"0", "0", "0", "0"}, "", {0, 0, 0, 0}},
      {{"0", "0", "0", "7"}, "*TIMECODE         0  0  0  7", {0, 0, 0, 7}},
      {{"-4", "x", "", "60"}, "*TIMECODE         0  9  9 59", {0, 9, 9, 59}},  // unreadable keeps 9
  };
  for (const auto& c : cases) {
    g->state.tchour = g->state.tcmin = g->state.tcsec = g->state.tcframe = 9;
    for (int k = 0; k < 4; ++k) page(106).settext(1401 + k, c.texts[static_cast<std::size_t>(k)]);
    EXPECT_EQ(find(lines(), "*TIMECODE"), c.line);
    EXPECT_EQ((std::vector<int>{g->state.tchour, g->state.tcmin, g->state.tcsec, g->state.tcframe}), c.stored);
  }

  struct {
    const char *top, *bottom, *shift;
    std::string line;
    std::vector<int> stored;
  } masks[] = {
      {"0", "0", "0", "", {0, 0, 0}},
      {"16", "0", "0", "*MASK_SHIFT       16 0 0", {16, 0, 0}},
      {"0", "123456", "-2", "*MASK_SHIFT       0 12345 -2", {0, 12345, -2}},
      {"x", "8", "", "*MASK_SHIFT       4 8 6", {4, 8, 6}},
  };
  for (const auto& c : masks) {
    g->state.masktop = 4;
    g->state.maskbottom = 5;
    g->state.lineshift = 6;
    page(105).settext(1322, c.top);
    page(105).settext(1323, c.bottom);
    page(105).settext(1324, c.shift);
    EXPECT_EQ(find(lines(), "*MASK_SHIFT"), c.line);
    EXPECT_EQ((std::vector<int>{g->state.masktop, g->state.maskbottom, g->state.lineshift}), c.stored);
  }

  struct {
    const char *start, *end;
    std::string line;
    int startframe, endframe;
  } frames[] = {
      {"10", "200", "*FRAMES           10 200", 10, 200},
      {"10", "123456789", "*FRAMES           10 12345678", 10, 123456789},
      {"10", "-", "", 10, -1},
      {"-", "200", "", -1, 200},
      {"  5 ", " 6", "*FRAMES           5 6", 5, 6},
  };
  for (const auto& c : frames) {
    g->state.startframe = g->state.endframe = -1;
    page(103).settext(1126, c.start);
    page(103).settext(1127, c.end);
    EXPECT_EQ(find(lines(), "*FRAMES"), c.line) << c.start << " " << c.end;
    EXPECT_EQ(g->state.startframe, c.startframe) << c.start;
    EXPECT_EQ(g->state.endframe, c.endframe) << c.end;
  }
}

TEST_F(WriteIni, NumbersThatDoNotReadFallBackToTheirStoredValues) {
  page(103).setchecked(1153, false);
  page(104).settext(1208, "abc");
  page(104).settext(1207, "1");
  g->state.goplen = 13;
  EXPECT_EQ(find(lines(), "*GOP"), "*GOP              13 1");
  EXPECT_EQ(g->state.gopbframes, 1);

  // The AQ and luminance-gain edits show their sliders' positions.
  page(104).settext(1231, "");
  page(104).setint(1230, 3);
  page(105).settext(1321, "?");
  page(105).setint(1320, 2);
  auto l = lines();
  EXPECT_EQ(find(l, "*AQ"), "*AQ               3");
  EXPECT_EQ(find(l, "*LUMGAIN"), "*LUMGAIN          2");
}

TEST_F(WriteIni, LinesThatDependOnOtherControls) {
  // Constant quantiser: no average bitrate, the maximum still; factors of 1.00 write nothing.
  page(104).setchecked(1211, true);
  page(104).settext(1212, "5.000");
  auto l = lines();
  EXPECT_EQ(find(l, "*BITRATE"), "");
  EXPECT_EQ(find(l, "*MAXBITRATE"), "*MAXBITRATE       8000");
  EXPECT_EQ(find(l, "*CQ"), "*CQ               5.000");
  EXPECT_EQ(find(l, "*CQ_PFACTOR"), "");
  EXPECT_EQ(find(l, "*CQ_BFACTOR"), "");
  page(104).setchecked(1211, false);

  // The built-in radio with the custom number: neither a name nor a custom block.
  g->state.matrixno = 0;
  l = lines();
  EXPECT_EQ(find(l, "*MATRIX"), "");
  EXPECT_EQ(find(l, "*CUSTOMMATRIX"), "");
  g->state.matrixno = 1;

  // The pan-scan aspect with no positions: no aspect line, the pan-scan line last with count 0.
  page(103).setchecked(1137, true);
  g->state.panscanon = true;
  g->video.pswidth = 540;
  g->video.psheight = 576;
  l = lines();
  EXPECT_EQ(find(l, "*ASPECT"), "");
  EXPECT_EQ(l.back(), "*PANSCAN          540 576 0");

  // No sequence end code: between the one-pass and the scene-change file lines.
  page(103).setchecked(1157, true);
  page(105).setchecked(1308, false);
  page(105).setchecked(1313, true);
  l = lines();
  const auto at = std::find(l.begin(), l.end(), "*1PASS");
  ASSERT_NE(at, l.end());
  ASSERT_LT(at + 2, l.end());
  EXPECT_EQ(at[1], "*NOSEQ_ENDCODE");
  EXPECT_EQ(at[2], "*SCDFILE");

  // Frame log without PSNR is a flag; the dead zone's given values take one character each.
  page(105).setchecked(1314, true);
  page(104).setchecked(1242, true);
  page(104).settext(1243, "");
  page(104).settext(1244, "71");
  l = lines();
  EXPECT_TRUE(has(l, "*FRAMELOG"));
  EXPECT_EQ(find(l, "*DEADZONE"), "*DEADZONE           7");

  // Combo texts outside the writer's table write nothing.
  page(105).settext(1325, "AUTO");
  page(105).settext(1329, "");
  l = lines();
  EXPECT_EQ(find(l, "*MPEGLEVEL"), "");
  EXPECT_EQ(find(l, "*INTRAVLC"), "");
}

// The write stops at the constant quantiser's line, and the file stays whole as it was: a stump
// would lose the chapters, zones, pan-scan and custom matrix after it.
TEST_F(WriteIni, AConstantQuantiserThatIsNoNumberLeavesTheFileAsItWas) {
  testing::inisets()[1].apply(*g);  // constant quantiser with factors
  writeini(*g, 1);
  ASSERT_TRUE(g->flags.iniwritten);
  const std::vector<std::string> whole = splitlines(slurp(g->paths.defini));
  ASSERT_NE(std::find(whole.begin(), whole.end(), "*CQ               4.5"), whole.end());

  for (const char* bad : {"", "   ", "abc", "4.5x", "4/5", "--1", "."}) {
    page(104).settext(1212, bad);
    g->infoline.assign(infolinelen, ' ');
    writeini(*g, 1);
    EXPECT_FALSE(g->flags.iniwritten) << bad;
    EXPECT_EQ(info(), " QV.ini write aborted, invalid CQ value, not a number") << bad;
    EXPECT_EQ(splitlines(slurp(g->paths.defini)), whole) << bad;
  }
  for (const char* good : {"4.5 x", "4,5", " 4e0", "-3", ".5"}) {
    page(104).settext(1212, good);
    writeini(*g, 2);
    EXPECT_TRUE(g->flags.iniwritten) << good;
  }
}

TEST_F(WriteIni, NamesAreWrittenWholeAndRefusedWithAControlCharacterOrPastTheEncodersColumns) {
  // The longest name the encoder takes from column 19 after "*INFILE", blanks and all.
  ASSERT_EQ(ininamemax("*INFILE"), 489u);
  const std::string longest = "/" + std::string(489 - 16, 'n') + "/Movie Name.d2v";
  g->paths.inname = longest;
  g->seen[1] = true;
  EXPECT_EQ(find(lines(), "*INFILE"), "*INFILE           " + longest);
  g->seen[1] = false;

  struct {
    const char* what;
    std::string guipaths::*name;
    int seen;          // key slot that writes it, or 0 for a folder
    int button;        // folder button whose caption writes it
    const char* caption;
    std::size_t most;  // the longest name the encoder reads after the keyword from column 19
  } names[] = {
      {"input file name", &guipaths::inname, 1, 0, "", 489},
      {"output file name", &guipaths::outname, 2, 0, "", 490},
      {"log file name", &guipaths::logname, 12, 0, "", 490},
      {"DBS folder", &guipaths::dbdir, 0, 1428, "DB path (set)", 489},
      {"lossless file folder", &guipaths::lldir, 0, 1427, "LL path (set)", 489},
  };
  for (const auto& n : names) {
    const std::string caption = n.button ? page(106).gettext(n.button) : "";
    const std::string toolong = "/video/" + std::string(n.most - 6, 'x');
    const std::vector<std::string> evils = {"/video/a\nb", "/video/a\r\n*SILENT", "/video/a\tb", "/video/\x01",
                                            "/video/end\x7f", toolong};
    for (const std::string& evil : evils) {
      g->paths.*n.name = evil;
      writeini(*g, 1);  // a name that is not written is not refused
      EXPECT_TRUE(g->flags.iniwritten) << n.what;
      spit(g->paths.defini, "old\r\n");
      if (n.seen) {
        g->seen[static_cast<std::size_t>(n.seen)] = true;
      } else {
        page(106).settext(n.button, n.caption);
      }
      writeini(*g, 1);
      EXPECT_FALSE(g->flags.iniwritten) << n.what;
      if (evil == toolong) {
        EXPECT_EQ(info(), std::string(" QV.ini write aborted, ") + n.what + " longer than the " +
                              std::to_string(n.most) + " characters the settings file takes");
      } else {
        EXPECT_EQ(info(), std::string(" QV.ini write aborted, control character in the ") + n.what);
      }
      EXPECT_EQ(slurp(g->paths.defini), "old\r\n") << n.what;
      if (n.seen) {
        g->seen[static_cast<std::size_t>(n.seen)] = false;
      } else {
        page(106).settext(n.button, caption);
      }
    }
    g->paths.*n.name = "/video/name";
  }
}

TEST_F(WriteIni, AControlTextCannotAddALine) {
  page(103).settext(1124, "8000\r\n*SILENT");
  const auto l = lines();
  EXPECT_EQ(find(l, "*SILENT"), "");
  EXPECT_EQ(find(l, "*MAXBITRATE"), "*MAXBITRATE       8000  *SILENT");
  // At most 40 characters of a control's text.
  page(103).settext(1124, std::string(50, '9'));
  EXPECT_EQ(find(lines(), "*MAXBITRATE"), "*MAXBITRATE       " + std::string(40, '9'));
}

TEST_F(WriteIni, AFileThatCannotBeWrittenGivesFalseAndLeavesTheOldOneWhole) {
  // A folder that is a file, in both modes; the user's file in a folder that is not there.
  spit(dir / "plain", "x");
  for (auto [mode, name] : {std::pair{1, dir / "plain/QV.ini"}, {2, dir / "plain/mine.ini"},
                            {2, dir / "missing/mine.ini"}}) {
    (mode == 1 ? g->paths.defini : g->paths.userini) = name;
    writeini(*g, mode);
    EXPECT_FALSE(g->flags.iniwritten) << name;
    EXPECT_EQ(info().rfind(" QV.ini write aborted, can't write ", 0), 0u) << info();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // A folder in place of the file.
  std::filesystem::create_directory(dir / "QV.ini");
  g->paths.defini = dir / "QV.ini";
  writeini(*g, 1);
  EXPECT_FALSE(g->flags.iniwritten);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "QV.ini"));

  // The program's own file in a configuration folder that is not there yet: the folder is made.
  g->paths.defini = dir / "config/Pavlune/QV.ini";
  writeini(*g, 1);
  EXPECT_TRUE(g->flags.iniwritten) << info();
  EXPECT_EQ(slurp(g->paths.defini), golden("defaults"));

  // A program without a settings-file name.
  g->paths.defini.clear();
  writeini(*g, 1);
  EXPECT_FALSE(g->flags.iniwritten);
}

}  // namespace
}  // namespace ostrel
