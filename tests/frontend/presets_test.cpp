// The DVD and Blu-ray presets and the DVD check of an opened input, on the headless pages: each
// case opens an input (with the check the openers run), sets some controls as a user would,
// presses a preset button and looks at the controls and the info line.
#include "frontend/shell/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/pagescript.h"

namespace ostrel {
namespace {
namespace presetscases {

using namespace ostrel::testing;

// A shared act that several cases play first, before they type a length into control 1208 of page
// 104.
const act fixedgop = click(103, 1153);

// A case is played after opening its input, with the button pressed last, so the preset sees
// whatever the user set before it.
struct presetcase {
  const char* name;
  video input;
  std::vector<act> before;  // after the opening
  int button;               // 1102 DVD, 1103 Blu-ray, 0 none
  std::vector<want> wants;
};

// Unlike runcase, this always opens the input and runs the openers' check before the script.
void runpreset(const presetcase& c) {
  pagerun r;
  r.open(c.input);
  // The check can change the info line, the height and the film flag, and the script and preset
  // then start from what it leaves.
  checkdvdfps(*r.g);  // as the openers do
  r.play(c.before);
  // A button of 0 skips the press; every case in DvdAndBluRay presses one.
  if (c.button) r.play({click(103, c.button)});
  for (const want& w : c.wants) check(r, w, c.name);
}

TEST(Presets, DvdAndBluRay) {
  // These are the info-line texts a preset leaves when it succeeds; cases that expect warnings
  // append them after a comma.
  const std::string dvd = " possible non-DVD compliant settings fixed", bd = " possible non-BD compliant settings fixed";
  // Lengths typed above a preset's limit come back cut down, as the table expects: 30 becomes 18
  // for DVD at 29.97, 30 becomes 25 for Blu-ray at 1280x720 and 50, and 36 becomes 18 for Blu-ray
  // at 720x480. An auto-GOP value of 17 stays as it is.
  const presetcase cases[] = {
      {"DVD, 720x480 at 29.97",
       {720, 480, 29.97f, 300},
       {step(103, 1155, 8), fixedgop, type(104, 1208, "30"), click(103, 1151)},
       1102,
       {off(103, 1151), enabled(104, 1201), enabled(104, 1203), text(104, 1208, "18"), text(103, 1154, "12"),
        info(dvd)}},
      {"DVD, 720x480 at 29.97 keeps an auto-GOP length within 12..18",
       {720, 480, 29.97f, 300},
       {step(103, 1155, 17)},
       1102,
       {text(103, 1154, "17"), info(dvd)}},
      {"DVD, 720x480 at 23.976 takes pulldown",
       {720, 480, 23.976f, 300},
       {fixedgop, type(104, 1208, "15")},
       1102,
       {on(103, 1151), on(104, 1202), disabled(104, 1201), disabled(104, 1202), disabled(104, 1203),
        disabled(104, 1204), text(104, 1208, "12"), text(103, 1154, "12"), info(dvd)}},
      {"DVD, 720x576 at 25: aspect, DC precision, B pictures, checks, bitrates, time code",
       {720, 576, 25.0f, 300},
       {fixedgop, click(103, 1133), click(103, 1143), click(105, 1327), type(104, 1207, "3"), click(105, 1307),
        enter(103, 1124, "15000"), click(104, 1211), click(104, 1214), type(106, 1401, "12"), type(106, 1404, "30"),
        pick(105, 1325, "MP@HL")},
       1102,
       {on(103, 1134), value(&guistate::aspect, 2), on(103, 1142), off(105, 1327), value(&guistate::maxbframes, 2),
        text(104, 1207, "2"), on(105, 1307), on(104, 1214), enabled(103, 1124), text(103, 1124, "9800"),
        text(106, 1401, "12"), text(106, 1404, "30"), text(105, 1325, "AUTO"), text(103, 1154, "15"), info(dvd)}},
      {"DVD keeps pan-scan and turns 2.21:1 into 16:9",
       {720, 576, 25.0f, 300},
       {click(103, 1137)},
       1102,
       {on(103, 1137), value(&guistate::aspect, 5), info(dvd)}},
      {"DVD, 2.21:1", {720, 576, 25.0f, 300}, {click(103, 1136)}, 1102, {on(103, 1135), value(&guistate::aspect, 3)}},
      {"DVD, a picture too large",
       {1280, 720, 25.0f, 300},
       {},
       1102,
       {info(dvd + ", WARNING, resolution NOT DVD-COMPLIANT")}},
      {"DVD, 720x576 is too high at 29.97",
       {720, 576, 29.97f, 300},
       {},
       1102,
       {info(dvd + ", WARNING, resolution NOT DVD-COMPLIANT, WARNING, resolution/frame rate mismatch")}},
      {"Blu-ray, 1920x1080 at 25, interlaced",
       {1920, 1080, 25.0f, 100},
       {fixedgop, click(104, 1203), type(104, 1208, "24"), enter(103, 1123, "12000"), enter(103, 1124, "20000"),
        pick(105, 1325, "MP@ML")},
       1103,
       {off(105, 1317), disabled(105, 1317), on(104, 1203), text(104, 1208, "15"), text(103, 1154, "15"),
        text(103, 1123, "9000"), text(103, 1124, "9800"), text(105, 1325, "AUTO"), info(bd)}},
      {"Blu-ray, 1920x1080 at 25, progressive",
       {1920, 1080, 25.0f, 100},
       {click(104, 1202), click(105, 1317)},
       1103,
       {off(105, 1317), enabled(105, 1317), info(bd)}},
      {"Blu-ray, 1440x1080 at 23.976 is progressive",
       {1440, 1080, 23.976f, 100},
       {},
       1103,
       {on(104, 1202), on(105, 1317), enabled(105, 1317), on(103, 1151), text(104, 1208, "12"), text(103, 1154, "12"),
        info(bd)}},
      {"Blu-ray, 1280x720 at 25",
       {1280, 720, 25.0f, 100},
       {},
       1103,
       {on(104, 1202), on(105, 1317),
        info(" ERROR, frame rate NOT BD-COMPLIANT for 1280x720 resolution, fps should be 59.94 or 50 or 24 or 23.976")}},
      {"Blu-ray, 1280x720 at 50 takes a GOP up to 25",
       {1280, 720, 50.0f, 100},
       {fixedgop, type(104, 1208, "30")},
       1103,
       {text(104, 1208, "25"), text(103, 1154, "25"), info(bd + ", WARNING, frame rate NOT DVD-COMPLIANT")}},
      {"Blu-ray, 720x576 at 29.97",
       {720, 576, 29.97f, 100},
       {},
       1103,
       {info(" ERROR, frame rate NOT BD-COMPLIANT, should be 25, WARNING, resolution/frame rate mismatch")}},
      {"Blu-ray, 720x480 at 29.97 takes a GOP up to 18 here",
       {720, 480, 29.97f, 100},
       {fixedgop, type(104, 1208, "36")},
       1103,
       {text(104, 1208, "18"), info(bd)}},
      {"Blu-ray, a size it does not take",
       {640, 480, 29.97f, 100},
       {fixedgop, click(103, 1133), type(104, 1208, "36"), pick(105, 1325, "MP@HL")},
       1103,
       {on(103, 1134), text(104, 1208, "18"), text(105, 1325, "AUTO"),
        info(" ERROR, resolution NOT BD-COMPLIANT, valid resolutions: 720x480, 720x576, 1280x720, 1440x1080, "
             "1920x1080, WARNING, resolution/frame rate mismatch")}},
      {"Blu-ray, pan-scan becomes 4:3",
       {720, 576, 25.0f, 100},
       {click(103, 1137)},
       1103,
       {on(103, 1134), value(&guistate::aspect, 2), info(bd)}},
  };
  // Each case builds a fresh pagerun, so no control state carries over from one case to the next.
  for (const presetcase& c : cases) runpreset(c);
}

TEST(Presets, PanScanEndsWithItsAspectOnBluRay) {
  pagerun r;
  r.open({720, 576, 25.0f, 100});
  // Both clicks are played in one script, and the queue is pumped after each of them.
  r.play({click(103, 1137), click(103, 1103)});
  // This matches the table's "pan-scan becomes 4:3" case: after the Blu-ray preset, the state's
  // pan-scan flag is off.
  EXPECT_FALSE(r.g->state.panscanon);
}

// Only the openers' check runs here, and no preset is pressed.
TEST(Presets, TheOpeningsCheck) {
  // Each case gives the check's inputs (the input and the state of control 1151) and what it must
  // leave (the info text, the height and the film flag).
  const struct {
    const char* name;
    video input;
    bool pulldown;
    const char* info;
    int height;
    bool film;
  } cases[] = {
      {"DVD NTSC", {720, 480, 29.97f, 10}, false, "", 480, false},
      {"film without pulldown", {720, 480, 23.976f, 10}, false, ", use pulldown for DVD compliancy", 480, true},
      {"film with pulldown", {704, 480, 23.976f, 10}, true, "", 480, true},
      {"352x288 at 29.97", {352, 288, 29.97f, 10}, false, ", WARNING, resolution/frame rate mismatch", 288, false},
      {"352x288 at 25", {352, 288, 25.0f, 10}, false, "", 288, false},
      {"352x240 at 23.976", {352, 240, 23.976f, 10}, true, "", 240, true},
      {"a rate DVD does not take",
       {720, 576, 50.0f, 10},
       false,
       ", WARNING, frame rate NOT DVD-COMPLIANT, WARNING, resolution/frame rate mismatch",
       576,
       false},
      {"1088 lines", {1920, 1088, 25.0f, 10}, false, ", 1088 vertical resolution detected, vertical resolution set to 1080",
       1080, false},
      {"1088 lines at 30",
       {1920, 1088, 30.0f, 10},
       false,
       ", WARNING, frame rate NOT DVD-COMPLIANT, 1088 vertical resolution detected, vertical resolution set to 1080",
       1080,
       false},
      {"29.975 counts as 29.97", {720, 480, 29.975f, 10}, false, "", 480, false},
      {"29.985 does not", {720, 480, 29.985f, 10}, false,
       ", WARNING, frame rate NOT DVD-COMPLIANT, WARNING, resolution/frame rate mismatch", 480, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pagerun r;
    r.open(c.input);
    // The control is set directly rather than by a scripted click, and no pump follows before the
    // check runs.
    r.page(103).setchecked(1151, c.pulldown);
    checkdvdfps(*r.g);
    // An empty string is expected when the check finds nothing to report, as in "DVD NTSC".
    EXPECT_EQ(r.info(), c.info);
    // A 1088-line input comes back as 1080; every other case keeps its height.
    EXPECT_EQ(r.g->video.height, c.height);
    EXPECT_EQ(r.g->state.isfilm, c.film);
  }
}

// rateclass puts nearby rates into one class: 29.961 and 29.975 count as 29.97 and 23.98 counts as
// 23.976, while 29.985, 30 and 0 fall into other.
TEST(Presets, RateClasses) {
  const struct {
    float fps;
    ratecls cls;
  } cases[] = {
      {59.94f, ratecls::r5994}, {50.f, ratecls::r50},     {29.97f, ratecls::r2997},  {29.975f, ratecls::r2997},
      {29.985f, ratecls::other}, {29.961f, ratecls::r2997}, {25.f, ratecls::r25},     {24.f, ratecls::r24},
      {23.976f, ratecls::r23976}, {23.98f, ratecls::r23976}, {30.f, ratecls::other},  {0.f, ratecls::other},
  };
  // The rate is printed with each failure, so the row that failed can be told apart.
  for (const auto& c : cases) EXPECT_EQ(rateclass(c.fps), c.cls) << c.fps;
}

}  // namespace presetscases
}  // namespace
}  // namespace ostrel
