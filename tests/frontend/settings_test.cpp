// The Settings 1, 2 and 3 pages on the headless model: every edit's clamps and fallbacks, the
// texts of every choice, the controls the choices drive on the other pages, the folder choosers
// with a scripted chooser, and the settings list that follows every event.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontend/shell/settings1.h"
#include "frontend/shell/writeini.h"
#include "platform/filedialog.h"
#include "platform/process.h"
#include "tests/frontend/pagescript.h"

namespace ostrel {
namespace {
namespace settingscases {

using namespace ostrel::testing;

const video hd{1920, 1080, 25.0f, 100};
const video pal{720, 576, 25.0f, 250};

// A settings line: the keyword padded to its field, then the value.
std::string keyline(std::string key, const std::string& v) {
  key.resize(keyfield, ' ');
  return key + v;
}

// The fixed GOP's controls are locked while the automatic GOP is on.
const act fixedgop = click(103, 1153);

TEST(Settings1Page, EditsClampsAndTexts) {
  const pagecase cases[] = {
      {"an emptied GOP length is 15 again", {}, {fixedgop, type(104, 1208, "")},
       {text(104, 1208, "15"), info("")}},
      {"a GOP length of 40 is 36", {}, {fixedgop, type(104, 1208, "40")},
       {text(104, 1208, "36"), info(" WARNING, GOP length not valid for PAL and NTSC")}},
      {"a GOP length of 0 is 1", {}, {fixedgop, type(104, 1208, "0")}, {text(104, 1208, "1"), info("")}},
      {"a GOP length of 17 moves the up-down", {}, {fixedgop, type(104, 1208, "17"), step(104, 1209, 17)},
       {text(104, 1208, "17"), info(" WARNING !!, GOP length not valid for PAL")}},
      {"the GOP up-down to 19", {}, {fixedgop, step(104, 1209, 19)},
       {text(104, 1208, "19"), info(" WARNING !!, GOP length not valid for PAL and NTSC")}},
      {"three B pictures need their switch", {}, {fixedgop, type(104, 1207, "3")}, {text(104, 1207, "2"), info("")}},
      {"three B pictures allowed", {}, {fixedgop, click(105, 1327), type(104, 1207, "3")},
       {text(104, 1207, "3"), info(" allow 3 consecutive B-frames, NOT DVD-COMPLIANT !!")}},
      {"the B up-down within the allowed count", {}, {fixedgop, click(105, 1327), step(104, 1210, 3)},
       {text(104, 1207, "3"), info(" allow 3 consecutive B-frames, NOT DVD-COMPLIANT !!")}},
      {"an unreadable B count is 2", {}, {fixedgop, type(104, 1207, "x")}, {text(104, 1207, "2")}},
      {"a quantiser of 45 is 31", {}, {click(104, 1211), enter(104, 1212, "45")},
       {text(104, 1212, "31.000"), info("")}},
      {"a quantiser of 0.5 is 1", {}, {click(104, 1211), enter(104, 1212, "0.5")}, {text(104, 1212, "1.000")}},
      {"a quantiser that is no number keeps the one shown before",
       {},
       {click(104, 1211), enter(104, 1212, "7.25"), enter(104, 1212, "abc")},
       {text(104, 1212, "7.250")}},
      {"the P factor at position 17 with 4",
       {},
       {click(104, 1211), enter(104, 1212, "4"), step(104, 1217, 17)},
       {text(104, 1213, "1.50"), text(104, 1212, "4.000"), info(" Constant Quantization for P-frames set to 6.000")}},
      {"the B factor at position 32 with 10 reaches 31",
       {},
       {click(104, 1211), enter(104, 1212, "10"), step(104, 1218, 32)},
       {text(104, 1216, "4.00"), info(" Constant Quantization for B-frames set to 31.000")}},
      {"the B factor at position 1 with 1.5 stays at 1",
       {},
       {click(104, 1211), enter(104, 1212, "1.5"), step(104, 1218, 1)},
       {text(104, 1216, "0.50"), info(" Constant Quantization for B-frames set to 1.000")}},
      {"a factor while the quantiser is no number",
       {},
       {click(104, 1211), type(104, 1212, "q"), step(104, 1217, 10)},
       // The page's warning, then the settings list's own, which has the last word.
       {text(104, 1213, "1.05"), info(" show QV.ini aborted, invalid CQ value, not a number")}},
      {"an intra dead zone of 9 is 6", {}, {click(104, 1242), type(104, 1243, "9")},
       {text(104, 1243, "6"), info(" intra dead zone set"), value(&guistate::dzintra, 6)}},
      {"an emptied dead zone keeps the value before",
       {},
       {click(104, 1242), type(104, 1244, "4"), type(104, 1244, "")},
       {text(104, 1244, "4"), info(" non-intra dead zone set"), value(&guistate::dznonintra, 4)}},
      {"the AQ slider", {}, {step(104, 1230, 4)},
       {text(104, 1231, "4"), info(" adaptive quantization, strength = 4, (default: AQ = 2)")}},
      {"no AQ", {}, {step(104, 1230, 0)}, {text(104, 1231, "0"), info(" no adaptive quantization, (default: AQ = 2)")}},
  };
  for (const pagecase& c : cases) runcase(c);
}

TEST(Settings1Page, ChoicesAndTheControlsTheyDrive) {
  const pagecase cases[] = {
      {"interlaced sets top field first and locks the progressive sequence",
       {},
       {click(104, 1206), click(104, 1203)},
       {on(104, 1205), disabled(105, 1317), info(" encode all frames interlaced, alternate scan, TFF set")}},
      {"a digital video source is bottom field first",
       {},
       {click(104, 1204)},
       {on(104, 1206), info(" encode all frames interlaced, alternate scan, BFF set")}},
      {"progressive opens the progressive sequence",
       {},
       {click(104, 1202)},
       {enabled(105, 1317), info(" encode all frames progressive, zigzag scan")}},
      {"automatic detection again", {}, {click(104, 1202), click(104, 1201)},
       {disabled(105, 1317), info(" auto detect progressive / interlaced frames")}},
      {"field orders and chroma", {}, {click(104, 1206)}, {info(" Bottom Field First flagged")}},
      {"chroma", {}, {click(104, 1220)}, {info(" interlaced chroma downsampling (YUY2 --> YV12)")}},
      {"constant quantisation on",
       pal,
       {click(104, 1211)},
       {enabled(104, 1212), on(104, 1214), enabled(104, 1217), disabled(103, 1120), disabled(103, 1121),
        disabled(103, 1122), disabled(103, 1123), enabled(103, 1124), disabled(105, 1306),
        info(" 1 pass Constant Quantization turned on, check VBV/max bitrate also turned on: check on VBV (Virtual "
             "Buffer Verifier), maximum bitrate will not be exceeded")}},
      {"constant quantisation off",
       pal,
       {click(103, 1121), click(104, 1211), click(104, 1211)},
       {disabled(104, 1212), off(104, 1214), disabled(104, 1214), disabled(104, 1218), on(103, 1120),
        enabled(103, 1121), disabled(103, 1122), enabled(103, 1123), enabled(105, 1306),
        info(" constant quantization turned off")}},
      {"the maximum-bitrate check off locks the maximum",
       pal,
       {click(104, 1211), click(104, 1214)},
       {disabled(103, 1124), info(" check VBV/max bitrate turned off")}},
      {"dead zones given", {}, {click(104, 1242)},
       {enabled(104, 1243), enabled(104, 1244),
        info(" set intra and non-intra values for dead zone quantization (range 0 - 6)")}},
      {"no dead zone", {}, {click(104, 1242), click(104, 1240)},
       {disabled(104, 1243), info(" dead zone quantization turned off")}},
  };
  for (const pagecase& c : cases) runcase(c);
}

TEST(Settings1Page, EveryEventRefreshesTheSettingsList) {
  pagerun r;
  auto lines = [&r](int page) { return r.page(page).items(1215); };
  auto has = [&](const std::string& line) {
    const auto l = lines(104);
    return std::find(l.begin(), l.end(), line) != l.end();
  };
  // The quantiser edit's focus events leave the list as it was; the next event of the page
  // refreshes it.
  r.play({click(104, 1211), enter(104, 1212, "45")});
  EXPECT_TRUE(has(keyline("*CQ_MAXBITRATE", "5.000")));
  r.play({click(104, 1214)});
  EXPECT_TRUE(has(keyline("*CQ", "31.000")));
  // Writes of the program fire nothing; the read-only factor edit's own event still refreshes.
  r.page(104).settext(1212, "3.000");
  EXPECT_TRUE(has(keyline("*CQ", "31.000")));
  r.page(104).usertype(1213, "1.00");
  r.pump();
  EXPECT_TRUE(has(keyline("*CQ", "3.000")));
  EXPECT_EQ(lines(105), lines(104));
  EXPECT_EQ(lines(106), lines(104));
}

TEST(Settings1Page, QuantiserClamp) {
  const struct {
    float in, out;
  } cases[] = {{45.f, 31.f}, {31.f, 31.f}, {30.5f, 30.5f}, {1.f, 1.f}, {0.5f, 1.f}, {-3.f, 1.f}, {1.001f, 1.001f}};
  for (const auto& c : cases) EXPECT_EQ(cqclamp(c.in), c.out) << c.in;
  EXPECT_EQ(cqclamp(std::numeric_limits<float>::quiet_NaN()), 31.f);
  EXPECT_EQ(cqfactors[8], 1.0f);
  EXPECT_EQ(cqfactors[16], 1.5f);
  EXPECT_TRUE(std::is_sorted(cqfactors.begin(), cqfactors.end()));
}

TEST(Settings2Page, EditsAndChoices) {
  const pagecase cases[] = {
      {"a bias of 150 is 100", {}, {type(105, 1306, "150")},
       {text(105, 1306, "100"), value(&guistate::bias, 100),
        info(" tweaks the compression curve, 0 = full VBR, 100 tends to CBR")}},
      {"an emptied wait keeps the last", {}, {type(105, 1316, "12"), type(105, 1316, "")},
       {text(105, 1316, "12"), value(&guistate::waitsecs, 12)}},
      {"a wait of 300 is 99", {}, {type(105, 1316, "300")}, {text(105, 1316, "99")}},
      {"a minimum factor of 2.5 is 2", {}, {enter(105, 1305, "2.5")}, {text(105, 1305, "2.00"), info("")}},
      {"a minimum factor of 0.1 is 0.5", {}, {enter(105, 1305, "0.1")}, {text(105, 1305, "0.50")}},
      {"a minimum factor that is no number keeps the last", {}, {enter(105, 1305, "1.25"), enter(105, 1305, "x")},
       {text(105, 1305, "1.25")}},
      {"the minimum factor's hint", {}, {got(105, 1305)},
       {info(" tweaks the minimum bitrate, values < 1.0 lower min bitrate, values > 1.0 raise min bitrate")}},
      {"an odd top mask is lowered", {}, {enter(105, 1322, "7")}, {text(105, 1322, "6"), value(&guistate::masktop, 6)}},
      {"a bottom mask that is no number keeps the last", {}, {enter(105, 1323, "8"), enter(105, 1323, "8.5")},
       {text(105, 1323, "8"), value(&guistate::maskbottom, 8)}},
      {"a shift of -3 is -4", {}, {enter(105, 1324, "-3")}, {text(105, 1324, "-4"), value(&guistate::lineshift, -4)}},
      {"a shift of 2000 is 1152", {}, {enter(105, 1324, "2000")}, {text(105, 1324, "1152")}},
      {"a shift of -1153 is -1152", {}, {enter(105, 1324, "-1153")}, {text(105, 1324, "-1152")}},
      {"a level too low for a 1920-wide input",
       hd,
       {pick(105, 1325, "MP@H-14")},
       {value(&guistate::mpeglevel, 2),
        info(" level set to MP@H-14, max. resolution 1440x1152, NOT DVD_COMPLIANT, WARNING, level incompatible with "
             "resolution")}},
      {"main level with a 1920-wide input", hd, {pick(105, 1325, "MP@ML")},
       {info(" level set to MP@ML, max. resolution 720x576, WARNING, level incompatible with resolution")}},
      {"high level fits", hd, {pick(105, 1325, "MP@HL")},
       {info(" level set to MP@HL, max. resolution 1920x1152, NOT DVD_COMPLIANT")}},
      {"no warning without an input", {}, {pick(105, 1325, "MP@ML")},
       {info(" level set to MP@ML, max. resolution 720x576")}},
      {"default colorimetry with pan-scan",
       pal,
       {click(103, 1137), pick(105, 1328, "DEFAULT")},
       {value(&guistate::colour, 0),
        info(" colorimetry not flagged, Sequence Display Extension header is not written, WARNING: colorimetry must "
             "be flagged using 4:3 panscan")}},
      {"a colorimetry", {}, {pick(105, 1328, "SMPTE170M")},
       {value(&guistate::colour, 6), info(" stream flagged as SMPTE 170M")}},
      {"intra VLC table 15", {}, {pick(105, 1329, "TABLE 15")},
       {value(&guistate::intravlc, 1), info(" Intra blocks will use Table 15 for Variable Length Coding")}},
      {"luminance gain turns the adaptive matrix off",
       {},
       {click(107, 1507), step(105, 1320, 2)},
       {text(105, 1321, "2"), off(107, 1507), disabled(107, 1507),
        info(" moderate matrix change on dark scenes, adaptive matrix disabled")}},
      {"luminance gain back to 0",
       {},
       {click(107, 1507), step(105, 1320, 2), step(105, 1320, 0)},
       {enabled(107, 1507), off(107, 1507), info(" no change on dark scenes")}},
      {"luminance gain without the adaptive matrix", {}, {step(105, 1320, 4)},
       {info(" hit dark scenes real hard..."), disabled(107, 1507)}},
      {"three B pictures off brings the count back",
       {},
       {fixedgop, click(105, 1327), type(104, 1207, "3"), click(105, 1327)},
       {text(104, 1207, "2"), value(&guistate::maxbframes, 2), info(" allow 3 consecutive B-frames turned off")}},
      {"three B pictures widen the up-down", {}, {click(105, 1327)}, {value(&guistate::maxbframes, 3)}},
      {"no frame log, no PSNR", {}, {click(105, 1315), click(105, 1314)},
       {off(105, 1315), off(105, 1314), info(" frame logging turned off")}},
      {"PSNR needs the frame log", {}, {click(105, 1315)},
       {on(105, 1314), info(" PSNR logging turned on, will be written in framelog.txt")}},
      {"silent takes the preview", {}, {click(105, 1310), click(105, 1311)},
       {off(105, 1310), disabled(105, 1310), info(" turns off the encoder GUI, background encode")}},
      {"not silent", {}, {click(105, 1311), click(105, 1311)},
       {enabled(105, 1310), info(" turns on the encoder GUI (default)")}},
      {"the scene-change file the encoder writes", {}, {click(105, 1313)},
       {info(" writing scene change detection file turned on, file name: outfile_scd.txt")}},
      {"no decoder-buffer check", {}, {click(105, 1307)}, {info(" VBV checking turned off, NOT DVD-COMPLIANT")}},
      {"no sequence end code", {}, {click(105, 1308)},
       {info(" sequence end code turned off, no end of sequence header will be written")}},
  };
  for (const pagecase& c : cases) runcase(c);
}

TEST(Settings2Page, ThreeBPicturesSetTheUpDownsRange) {
  pagerun r;
  r.play({click(105, 1327)});
  EXPECT_EQ(r.page(104).range(1210), (std::pair<int, int>{0, 3}));
  r.play({click(105, 1327)});
  EXPECT_EQ(r.page(104).range(1210), (std::pair<int, int>{0, 2}));
}

TEST(Settings3Page, EditsAndChoices) {
  const pagecase cases[] = {
      {"an hour of 30", {}, {type(106, 1401, "30")},
       {text(106, 1401, "23"), info(" hour timecode corrected, set to the maximum: 23"), value(&guistate::tchour, 23)}},
      {"frames of 75", {}, {type(106, 1404, "75")},
       {text(106, 1404, "59"), info(" frame timecode corrected, set to the maximum: 59")}},
      {"seconds in range", {}, {type(106, 1403, "42")}, {text(106, 1403, "42"), info(""), value(&guistate::tcsec, 42)}},
      {"a negative minute is refused", {}, {type(106, 1402, "12"), type(106, 1402, "-5")},
       {text(106, 1402, "12"), value(&guistate::tcmin, 12)}},
      {"a minute that is no number", {}, {type(106, 1402, "7"), type(106, 1402, "")}, {text(106, 1402, "7")}},
      {"frame-server memory of 2000", {}, {type(106, 1424, "2000")},
       {text(106, 1424, "1024"), info(" 1024 MB is the maximum you can set here")}},
      {"frame-server memory of 0", {}, {type(106, 1424, "0")}, {text(106, 1424, ""), info(" default Avisynth memory")}},
      {"frame-server memory set", {}, {type(106, 1424, "256")}, {text(106, 1424, "256"), info(" Avisynth memory set")}},
      {"an emptied frame-server memory", {}, {type(106, 1424, "256"), type(106, 1424, " ")},
       {info(" default Avisynth memory")}},
      {"priorities", {}, {click(106, 1421)}, {info(" priority set to low")}},
      {"chroma", {}, {click(106, 1431)}, {info(" chroma output set to 422")}},
      {"the lossless file's size with a script input",
       pal,
       {click(104, 1202), click(106, 1426)},
       {text(106, 1429, "0.052 GB"),
        info(" Use a lossless intermediate file for the second pass (Avisynth input only), WARNING, this will create a "
             "HUGE file.")}},
      {"no lossless file", pal, {click(106, 1426), click(106, 1426)},
       {text(106, 1429, ""), info(" No lossless intermediate file")}},
  };
  for (const pagecase& c : cases) runcase(c);
}

TEST(Settings3Page, ProcessorTexts) {
  const struct {
    int level, radio;
    const char* info;
  } cases[] = {
      {4, 1416, " CPU is forced to use SSE2 extensions, CPU identified as MMX/SSE2/SSE3/SSSE3"},
      {1, 1414, " auto detection of CPU extensions, CPU identified as MMX"},
      {6, 1418, " CPU is forced to use SSSE3 extensions, CPU identified as MMX/SSE2/SSE3/SSSE3/SSE4.2"},
      {5, 1417, " CPU is forced to use SSE3 extensions, CPU identified as MMX/SSE2/SSE3/SSSE3/SSE4.1"},
      {0, 1415, " CPU is forced to use MMX/ISSE extensions"},
  };
  for (const auto& c : cases) {
    pagerun r;
    r.g->state.cpuext = c.level;
    r.play({click(106, c.radio)});
    EXPECT_EQ(r.info(), c.info);
  }
}

TEST(Settings3Page, HighPriorityTellsWhenItCannotBeHad) {
  const struct {
    int nice;
    uint64_t capeff, limit;
    bool may;
  } cases[] = {
      {-5, 0, 0, false},         {-5, 0, 25, true},  {-5, 0, 24, false}, {-5, uint64_t{1} << 23, 0, true},
      {-5, ~uint64_t{0} ^ (uint64_t{1} << 23), 0, false}, {0, 0, 0, true}, {10, 0, 0, true},
      {-5, 0, ~uint64_t{0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(mayraisepriority(c.nice, c.capeff, c.limit), c.may) << c.nice << " " << c.limit;

  pagerun r;
  r.play({click(106, 1423)});
  const std::string base = " priority set to high";
  if (mayraisepriority(-5)) {
    EXPECT_EQ(r.info(), base);
  } else {
    EXPECT_EQ(r.info(), base + ", WARNING, high priority needs privileges this user lacks, the encoder will run at normal");
  }
}

// A scripted folder chooser: its answers in order, and the titles it was asked with.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    setfiledialoganswerer([this](const filedialogrequest& req) -> std::optional<std::string> {
      titles.push_back(req.title);
      EXPECT_EQ(req.owner, nullptr);
      EXPECT_TRUE(req.folders);
      if (answers.empty()) return std::nullopt;
      std::optional<std::string> a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
  }
  void TearDown() override { setfiledialoganswerer(nullptr); }

  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> titles;
};

TEST_F(Folders, ChoicesCancelsAndClears) {
  pagerun r;
  dialog& p = r.page(106);
  const guipaths& paths = r.g->paths;
  const std::string dbcaption = r.text(106, 1428), llcaption = r.text(106, 1427);

  // Cancelling a choice leaves both the folder and the caption as they were.
  answers = {std::nullopt};
  r.play({click(106, 1428)});
  EXPECT_EQ(r.info(), " folder selection aborted...");
  EXPECT_EQ(paths.dbdir, "");
  EXPECT_EQ(r.text(106, 1428), dbcaption);

  answers = {"/scratch/db", "/scratch/ll"};
  r.play({click(106, 1428), click(106, 1427)});
  EXPECT_EQ(r.info(), " folder selected for intermediate lossless file");
  EXPECT_EQ(paths.dbdir, "/scratch/db");
  EXPECT_EQ(paths.lldir, "/scratch/ll");
  EXPECT_EQ(r.text(106, 1428), "DB path (set)");
  EXPECT_EQ(r.text(106, 1427), "LL path (set)");
  EXPECT_EQ(titles, (std::vector<std::string>{"Select folder for database file:", "Select folder for database file:",
                                              "Select folder for lossless file:"}));

  // A second choice replaces the first; a cancel after it keeps the second.
  answers = {"/other/db", std::nullopt};
  r.play({click(106, 1428), click(106, 1428)});
  EXPECT_EQ(paths.dbdir, "/other/db");
  EXPECT_EQ(r.text(106, 1428), "DB path (set)");

  std::vector<std::string> lines;
  std::string why;
  inilines(*r.g, lines, why);
  EXPECT_NE(std::find(lines.begin(), lines.end(), keyline("*DBPATH", "/other/db")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), keyline("*LLPATH", "/scratch/ll")), lines.end());

  // Cleared, then a cancelled choice: still cleared.
  answers = {std::nullopt, std::nullopt};
  r.play({click(106, 1425), click(106, 1427), click(106, 1428)});
  EXPECT_EQ(r.info(), " folder selection aborted...");
  EXPECT_EQ(paths.dbdir, "");
  EXPECT_EQ(paths.lldir, "");
  EXPECT_EQ(r.text(106, 1428), "DB path (not set)");
  EXPECT_EQ(r.text(106, 1427), "LL path (not set)");
  inilines(*r.g, lines, why);
  for (const std::string& l : lines) {
    EXPECT_NE(l.rfind("*DBPATH", 0), 0u) << l;
    EXPECT_NE(l.rfind("*LLPATH", 0), 0u) << l;
  }
  const auto view = p.items(1215);
  EXPECT_TRUE(std::none_of(view.begin(), view.end(), [](const std::string& l) { return l.rfind("*DBPATH", 0) == 0; }));
}

// A folder up to the longest the settings file takes after its keyword is taken; a longer one is
// refused as it is chosen, with the limit, and the folder before it stays.
TEST_F(Folders, AFolderLongerThanTheSettingsFileTakesIsRefused) {
  pagerun r;
  const guipaths& paths = r.g->paths;
  const std::string longest = "/" + std::string(488, 'd');
  answers = {"/scratch/db", longest + "x", longest, "/scratch/ll", longest + "x"};
  r.play({click(106, 1428), click(106, 1428)});
  EXPECT_EQ(r.info(), " DBS folder longer than the 489 characters the settings file takes, not chosen");
  EXPECT_EQ(paths.dbdir, "/scratch/db");
  r.play({click(106, 1428)});
  EXPECT_EQ(r.info(), " folder selected for intermediate DBS file");
  EXPECT_EQ(paths.dbdir, longest);
  r.play({click(106, 1427), click(106, 1427)});
  EXPECT_EQ(r.info(), " lossless file folder longer than the 489 characters the settings file takes, not chosen");
  EXPECT_EQ(paths.lldir, "/scratch/ll");
  EXPECT_EQ(r.text(106, 1427), "LL path (set)");
}

TEST_F(Folders, WithoutAChooserEveryChoiceIsCancelled) {
  setfiledialoganswerer(nullptr);
  pagerun r;
  r.play({click(106, 1427)});
  EXPECT_EQ(r.info(), " folder selection aborted...");
  EXPECT_EQ(r.g->paths.lldir, "");
}

}  // namespace settingscases
}  // namespace
}  // namespace ostrel
