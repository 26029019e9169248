// The Main page on the headless model: the bitrate and frame edits kept consistent, the aspect
// against the colorimetry, one-pass VBR against constant quantisation, the automatic GOP, the
// pulldown, and the information buttons.
#include "frontend/shell/mainpage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/pagescript.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

const video pal{720, 576, 25.0f, 1000};  // 40 seconds

// Writes `bytes` as the file's whole content. The result is the stream's state after the write, so
// a failed open or write gives false.
bool touch(const std::string& name, const char* bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

TEST(MainPage, EditsKeepRatesLengthAndRangeConsistent) {
  // The expected lengths fit average × 40 s / 8 × 1000 / 1024, truncated. For example, 9000 gives
  // 45000 × 1000 / 1024 = 43945, 4000 gives 19531, 3000 gives 14648, and the maximum 8000 caps a
  // length at 39062. A length of 10000 gives back 2048. Frames 0–499 are 20 s, so 4000 gives 9765.
  // The defaults are an average of 4000 and a maximum of 8000.
  const pagecase cases[] = {
      {"an average above the maximum raises the maximum; the length follows the average",
       pal,
       {enter(103, 1123, "9000")},
       {text(103, 1123, "9000"), text(103, 1124, "9000"), text(103, 1122, "43945"), value(&guistate::maxrate, 9000)}},
      {"the average left unchanged still refreshes the length and keeps the maximum",
       pal,
       {enter(103, 1123, "4000")},
       {text(103, 1122, "19531"), text(103, 1124, "8000")}},
      {"a maximum below the average lowers the average, the length follows it",
       pal,
       {enter(103, 1124, "3000")},
       {text(103, 1123, "3000"), text(103, 1124, "3000"), text(103, 1122, "14648"), value(&guistate::filekb, 14648)}},
      {"a maximum above the average keeps the average and the length",
       pal,
       {enter(103, 1124, "9000")},
       {text(103, 1123, "4000"), text(103, 1124, "9000"), text(103, 1122, "19531")}},
      {"a file length gives the average",
       pal,
       {click(103, 1121), enter(103, 1122, "10000")},
       {text(103, 1122, "10000"), text(103, 1123, "2048"), text(103, 1124, "8000")}},
      {"a file length beyond the maximum is capped to the maximum's length",
       pal,
       {click(103, 1121), enter(103, 1122, "100000")},
       {text(103, 1122, "39062"), text(103, 1123, "8000"), value(&guistate::avgrate, 8000)}},
      {"a file length of 0 becomes 1",
       pal,
       {click(103, 1121), enter(103, 1122, "0")},
       {text(103, 1122, "1"), text(103, 1123, "0")}},
      {"a negative file length becomes 1", pal, {click(103, 1121), enter(103, 1122, "-40")}, {text(103, 1122, "1")}},
      {"a text that is no number keeps the bitrate",
       pal,
       {enter(103, 1123, "5000"), enter(103, 1123, "5.5"), enter(103, 1124, "abc")},
       {text(103, 1123, "5000"), text(103, 1124, "8000")}},
      {"an end frame past the input becomes the last frame",
       pal,
       {enter(103, 1127, "1000")},
       {text(103, 1127, "999"), value(&guistate::encframes, 1000)}},
      {"an end frame below the start becomes the start",
       pal,
       {enter(103, 1126, "200"), enter(103, 1127, "100")},
       {text(103, 1126, "200"), text(103, 1127, "200"), value(&guistate::encframes, 1), text(103, 1167, "1")}},
      {"a start frame above the end becomes the end",
       pal,
       {enter(103, 1127, "500"), enter(103, 1126, "700")},
       {text(103, 1126, "500"), value(&guistate::startframe, 500), value(&guistate::encframes, 1)}},
      {"a negative start becomes 0; the length follows the range",
       pal,
       {enter(103, 1127, "499"), enter(103, 1126, "-3")},
       {text(103, 1126, "0"), value(&guistate::encframes, 500), text(103, 1122, "9765")}},
      {"an unreadable end frame keeps the end",
       pal,
       {enter(103, 1127, "600"), enter(103, 1127, "6x")},
       {text(103, 1127, "600"), value(&guistate::endframe, 600)}},
      {"all frames after a range",
       pal,
       {enter(103, 1126, "10"), enter(103, 1127, "20"), click(103, 1125)},
       {text(103, 1126, "0"), text(103, 1127, "999"), value(&guistate::encframes, 1000),
        info(" frame range set to all frames in video")}},
      {"focusing an edit empties the info line",
       pal,
       {click(103, 1131), got(103, 1124)},
       {info("")}},
  };
  // Each case's steps are played on its video and every expectation is checked under the case's
  // name.
  for (const pagecase& c : cases) runcase(c);
}

TEST(MainPage, ChoicesTheirTextsAndTheControlsTheyDrive) {
  // Info lines are compared verbatim, leading blank and double spaces included. The cases with {}
  // as their video run with no input loaded. The auto-GOP step to 30 ends at 18.
  const pagecase cases[] = {
      {"pan-scan aspect sets its colorimetry",
       pal,
       {click(103, 1137)},
       {info(" aspect ratio set to 4:3 panscan, colorimetry set to BT.470-2BG"), text(105, 1328, "BT.470-2BG"),
        value(&guistate::colour, 5), value(&guistate::aspect, 5)}},
      {"4:3 after pan-scan resets the colorimetry",
       pal,
       {click(103, 1137), click(103, 1134)},
       {info(" aspect ratio set to 4:3,  colorimetry reset to default"), text(105, 1328, "DEFAULT"),
        value(&guistate::colour, 0), value(&guistate::aspect, 2)}},
      {"2.21:1 after pan-scan says so without the comma",
       pal,
       {click(103, 1137), click(103, 1136)},
       {info(" aspect ratio set to 2.21:1, NOT DVD-COMPLIANT !!  colorimetry reset to default"),
        value(&guistate::aspect, 4)}},
      {"1:1 without pan-scan leaves the colorimetry",
       pal,
       {pick(105, 1328, "BT.709"), click(103, 1133)},
       {info(" aspect ratio set to 1:1, NOT DVD-COMPLIANT !!"), text(105, 1328, "BT.709"), value(&guistate::colour, 1),
        value(&guistate::aspect, 1)}},
      {"one-pass VBR turns constant quantisation off",
       pal,
       {click(104, 1211), click(103, 1157)},
       {info(" 1 pass Variable BitRate turned on, Constant Quantization turned off"), off(104, 1211),
        disabled(104, 1211), on(103, 1120), enabled(103, 1121), disabled(103, 1122), enabled(103, 1123),
        enabled(105, 1306)}},
      {"one-pass VBR without constant quantisation",
       pal,
       {click(103, 1157)},
       {info(" 1 pass Variable BitRate turned on"), disabled(104, 1211)}},
      {"one-pass VBR off gives constant quantisation back",
       pal,
       {click(103, 1157), click(103, 1157)},
       {info(" 1 pass Variable BitRate turned off"), enabled(104, 1211), off(104, 1211)}},
      {"file length mode", pal, {click(103, 1121)},
       {info(" please set file length and maximum bitrate"), enabled(103, 1122), disabled(103, 1123)}},
      {"average mode again", pal, {click(103, 1121), click(103, 1120)},
       {info(" please set average and maximum bitrate"), disabled(103, 1122), enabled(103, 1123), enabled(103, 1124)}},
      {"auto-GOP length 14", {}, {step(103, 1155, 14)},
       {text(103, 1154, "14"), info(" GOP length valid for PAL, NTSC and pulldown")}},
      {"auto-GOP length 15", {}, {step(103, 1155, 14), step(103, 1155, 15)},
       {text(103, 1154, "15"), info(" GOP length valid for PAL, 29.97 NTSC, not for pulldown")}},
      {"auto-GOP length 18, kept in the up-down's range", {}, {step(103, 1155, 30)},
       {text(103, 1154, "18"), info(" GOP length only valid for 29.97 NTSC")}},
      {"auto-GOP off opens the fixed GOP",
       {},
       {click(103, 1153)},
       {info(" autogop turned off, you can change GOP settings in Settings 1 tab"), disabled(103, 1154),
        disabled(103, 1155), enabled(104, 1207), enabled(104, 1208), enabled(104, 1209), enabled(104, 1210)}},
      {"auto-GOP on again",
       {},
       {click(103, 1153), click(103, 1153)},
       {info(" autogop turned on, variable B frames"), enabled(103, 1154), disabled(104, 1208), disabled(104, 1210)}},
      {"pulldown locks progressive",
       {},
       {click(104, 1203), click(103, 1151)},
       {info(" pulldown turned on, set flags for 23.976 --> 29.97 fps, interlaced is disabled, if your source is "
             "interlaced please de-interlace it first, if input rate is not equal to 23.976, setting is ignored"),
        on(104, 1202), disabled(104, 1201), disabled(104, 1204)}},
      {"pulldown off gives the interlace choice back",
       {},
       {click(104, 1206), click(103, 1151), click(103, 1151)},
       {info(" pulldown turned off, interlacing options set to default"), on(104, 1201), on(104, 1205),
        enabled(104, 1203)}},
      {"SMP with the processors found", {}, {click(103, 1150)},
       {info(" SMP (Symmetric MultiProcessing) turned off   (nr. of processors detected: 4)")}},
      {"profile", {}, {click(103, 1132)}, {info(" slowest encode, highest quality")}},
      {"DC precision 11", {}, {click(103, 1143)}, {info(" dc precision 11 set, NOT DVD-COMPLIANT !!")}},
      {"scene change detection off", {}, {click(103, 1152)}, {info(" scene change detection turned off")}},
      {"closed GOPs", {}, {click(103, 1156)}, {info(" closedgops turned on, every GOP will be closed")}},
      {"reset",
       pal,
       {click(103, 1132), enter(103, 1123, "6000"), click(103, 1101)},
       {info(" all values reset to default"), on(103, 1131), text(103, 1123, "4000")}},
  };
  for (const pagecase& c : cases) runcase(c);
}

TEST(MainPage, AllFramesWithoutAnInput) {
  pagerun r;
  // The page handler is called directly with the all-frames control and the default event, on a
  // model with no input.
  mainpage(*r.g, r.page(103), 1125, dlgevent::deflt);
  EXPECT_EQ(r.g->state.startframe, -1);  // the video information has no range to show
  EXPECT_EQ(r.g->state.encframes, 0);
  // With no input, the all-frames control is disabled afterwards.
  EXPECT_FALSE(r.page(103).enabled(1125));
}

TEST(MainPage, DecoderLibrariesFound) {
  const struct {
    std::vector<const char*> files;
    const char* info;
  } cases[] = {
      {{}, " DGDecode NOT found"},
      {{"DGDecode06.dll", "DGDecode10.dll", "DGDecode16.dll"},
       " DGDecode decoder found, valid project versions:   6  10  16"},
      {{"DGDecode15.dll"}, " DGDecode decoder found, valid project versions:   15"},
      {{"DGDecode11.dll", "DGDecode12.dll", "DGDecode13.dll"},
       " DGDecode decoder found, valid project versions:   11  12  13"},
      {{"DGDecode06.dll"}, " DGDecode decoder found, valid project versions:   6"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so library files from one case are not seen by the next.
    tempdir dir;
    pagerun r;
    r.g->paths.dgdir = dir.path();
    // The folder's path and its length are both set, and they must agree.
    r.g->video.dgdirlen = static_cast<int>(dir.path().size());
    for (const char* f : c.files) ASSERT_TRUE(touch(dir / f, "x"));
    r.play({click(103, 1106)});
    // The versions are listed as numbers without leading zeros ("06" shows as 6), each after
    // blanks, in the order shown.
    EXPECT_EQ(r.info(), c.info);
  }
}

TEST(MainPage, EncoderAndFrameServerInformation) {
  tempdir dir;
  pagerun r;
  r.g->paths.progdir = dir.path();
  r.g->paths.encpath = dir / "Ostrel_026.exe";
  r.g->paths.avsdll = dir / "avisynth.dll";
  r.play({click(103, 1104)});
  // Before the file exists, the message names the full encoder path and says it was not found.
  EXPECT_EQ(r.info(), " QV encoder: " + r.g->paths.encpath + " NOT found");
  // Any file at the path counts as found. This one has no version data, which gives the "no file
  // version information" message.
  ASSERT_TRUE(touch(r.g->paths.encpath, "no version in here"));
  r.play({click(103, 1104)});
  EXPECT_EQ(r.info(), " Ostrel found: " + r.g->paths.encpath + ", no file version information available");
  r.play({click(103, 1105)});
  // The frame-server library path was never created, so it reports not found.
  EXPECT_EQ(r.info(), " Avisynth installation NOT found");
}

}  // namespace
}  // namespace ostrel
