// The preview pages' navigation: the frame numbers of the steps, the frame edit and the slider as
// tables; then the pages on the headless dialog model over a stand-in script server whose frame n
// has luma n, Cb n + 100 and Cr n + 200 (20 frames, frame 13 cannot be fetched), so the picture
// tells which frame it shows; and the deferred refresh.
#include "frontend/preview/navigate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "frontend/preview/panscanpage.h"
#include "frontend/preview/zonespage.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/refresh.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

TEST(NavigationNumbers, Steps) {
  struct {
    int cur, step, n, want;
  } cases[] = {
      {5, -100, 100, 0}, {5, 100, 100, 99}, {99, 1, 100, 99}, {0, -1, 100, 0},  {50, -10, 100, 40},
      {95, 10, 100, 99}, {0, 1, 1, 0},      {0, -100, 1, 0},  {0, 100, 1, 0},   {3, 1, 500, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(stepframe(c.cur, c.step, c.n), c.want) << c.cur << " " << c.step << " " << c.n;
}

TEST(NavigationNumbers, TypedFrames) {
  struct {
    const char* text;
    int cur, n, want;
  } cases[] = {
      // Typing 1234 on a 500-frame input, key by key.
      {"1", 0, 500, 1},     {"12", 1, 500, 12},   {"123", 12, 500, 123}, {"1234", 123, 500, 499},
      {"", 77, 500, 77},    {"abc", 77, 500, 77}, {"-5", 77, 500, 0},    {"  42", 0, 500, 42},
      {"7,8", 0, 500, 7},   {"9 10", 0, 500, 9},  {"3/", 0, 500, 3},     {"/", 6, 500, 6},
      {"12x", 6, 500, 6},   {"0", 6, 500, 0},     {"5", 0, 1, 0},        {"99999999999", 4, 500, 4},
      // Only the first 20 characters count.
      {"                    7", 4, 500, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(typedframe(c.text, c.cur, c.n), c.want) << '"' << c.text << '"';
}

TEST(NavigationNumbers, SliderFramesAndPositions) {
  struct {
    int pos, n, frame;
  } toframe[] = {{500, 100, 50}, {990, 100, 98}, {1000, 100, 99}, {0, 100, 0},
                 {1, 2000, 2},   {700, 1, 0},    {1000, 1, 0},     {333, 4, 1}};
  for (const auto& c : toframe) EXPECT_EQ(sliderframe(c.pos, c.n, 1000), c.frame) << c.pos << " of " << c.n;
  struct {
    int frame, n, pos;
  } topos[] = {{99, 100, 990}, {0, 100, 0}, {0, 1, 0}, {1, 2000, 1}, {1, 3, 333}, {2, 3, 667}, {499, 500, 998}};
  for (const auto& c : topos) EXPECT_EQ(sliderpos(c.frame, c.n, 1000), c.pos) << c.frame << " of " << c.n;
  // No input: no division.
  EXPECT_EQ(sliderpos(5, 0, 1000), 0);
}

// The pages with the stand-in server's clip opened and refreshed (frame 0 rendered).
class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    startvalues(*g);
    for (int p : {108, 109, 110}) g->dlg.page(p)->setclientsize(639, 426);
    srcvideo v;
    ASSERT_NO_FATAL_FAILURE(openinput(v));
    guirun& r = *g;
    r.flags.inputopen = true;
    r.state.nframes = v.frames;
    r.state.fps = 29.97f;
    r.state.aspect = 2;
    r.video.width = v.width;
    r.video.height = v.height;
    r.video.colorspace = 1;
    refreshdlg(r);
  }
  void TearDown() override { avsfree(); }

  // The stand-in script server's clip as the opened input.
  virtual void openinput(srcvideo& v) {
    framesrcdir(std::string(OSTREL_FAKES_DIR) + "/good");
    int memory = -1;
    ASSERT_EQ(avsinit(memory, 2), 0);
    std::string message;
    ASSERT_EQ(avsimport("clip.avs", v, message), 0) << message;
    g->state.isavs = g->state.avsloaded = true;
    g->paths.inname = "/clips/clip.avs";
  }

  dialog& page(int id) { return *g->dlg.page(id); }
  void nav(int pageid, int id) { ASSERT_TRUE(previewnav(*g, page(pageid), id)); }
  // The frame the page's latest picture shows (-1: none or another picture).
  int picture(int pageid) {
    const std::vector<dlgdrawing> d = page(pageid).drawings();
    if (d.empty() || !d.back().bmp) return -1;
    const std::vector<uint8_t>& b = *d.back().bmp;
    const rgb p{b[bmpheadlen + 2], b[bmpheadlen + 1], b[bmpheadlen]};
    for (int n = 0; n < 20; ++n) {
      if (yuvtorgb(n, n + 100, n + 200) == p) return n;
    }
    return -1;
  }
  std::vector<int> sliders() { return {page(108).getint(1611), page(109).getint(1611), page(110).getint(1611)}; }
  std::vector<std::string> edits() {
    return {page(108).gettext(1603), page(109).gettext(1603), page(110).gettext(1811)};
  }
  // What the info line shows.
  std::string info() const { return g->dlg.main->gettext(ctl_infoline); }

  // Frame 13 cannot be fetched: every way onto it from frame 12 changes nothing but the info line.
  void frame13staysaway() {
    struct {
      int page, control;
      const char* typed;  // the edit's text, or the slider's position
      int pos;
    } cases[] = {
        {108, 1606, nullptr, 0},    // > from 12
        {109, 1603, "13", 0},       // typed
        {110, 1811, "13", 0},
        {108, 1611, nullptr, 684},  // NINT(0.684 x 19) = 13
    };
    for (const auto& c : cases) {
      g->video.curframe = 11;
      nav(108, 1606);
      ASSERT_EQ(picture(108), 12);
      const std::vector<int> sl = sliders();
      const std::vector<std::string> ed = edits();
      if (c.typed) page(c.page).settext(c.control, c.typed);
      if (c.pos) page(c.page).setint(c.control, c.pos);
      nav(c.page, c.control);
      EXPECT_EQ(g->video.curframe, 12) << c.control;
      EXPECT_EQ(picture(c.page), c.page == 108 ? 12 : -1) << c.control;
      EXPECT_EQ(sliders(), sl) << c.control;
      const std::size_t own = std::size_t(c.page - 108);
      EXPECT_EQ(edits()[own], c.typed ? "12" : ed[own]) << c.control;
      EXPECT_EQ(info(), " can't read frame 13 of the input, the preview stays at frame 12") << c.control;
    }
    // The deferred refresh at that frame leaves the picture too.
    g->video.curframe = 13;
    showframe(*g);
    EXPECT_EQ(picture(109), 12);
  }

  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  tempdir dir;
};

TEST_F(Navigation, StepButtonsFetchPaintAndMoveTheControls) {
  struct {
    int page, cur, button, want;
  } cases[] = {
      {108, 5, 1609, 0}, {108, 5, 1610, 19}, {109, 19, 1606, 19}, {110, 10, 1607, 0},
      {110, 3, 1605, 2}, {109, 2, 1608, 12}, {108, 0, 1605, 0},
  };
  for (const auto& c : cases) {
    g->video.curframe = c.cur;
    for (int p : {108, 109, 110}) page(p).settext(p == 110 ? 1811 : 1603, "x");
    g->dlg.main->settext(ctl_infoline, "busy");
    nav(c.page, c.button);
    EXPECT_EQ(g->video.curframe, c.want) << c.button;
    EXPECT_EQ(picture(c.page), c.want) << c.button;
    // The page's own edit only; every slider.
    std::vector<std::string> want = {"x", "x", "x"};
    want[std::size_t(c.page - 108)] = std::to_string(c.want);
    EXPECT_EQ(edits(), want) << c.button;
    EXPECT_EQ(sliders(), std::vector<int>(3, 50 * c.want)) << c.button;
    EXPECT_EQ(info(), "") << c.button;
  }
}

TEST_F(Navigation, ThePanScanPageShowsTheOffsetInForce) {
  g->panscan.offset[0] = 32;
  editpanscan(*g, 4, false);
  g->panscan.offset[1] = -48;
  editpanscan(*g, 9, false);
  g->video.curframe = 2;
  nav(110, 1608);  // >> to 12
  EXPECT_EQ(page(110).gettext(1812), "-48");
  nav(110, 1609);  // <<< to 0
  EXPECT_EQ(page(110).gettext(1812), "0");
  page(110).setint(1611, 300);  // frame NINT(5.7) = 6
  nav(110, 1611);
  EXPECT_EQ(g->video.curframe, 6);
  EXPECT_EQ(page(110).gettext(1812), "32");
}

TEST_F(Navigation, AFrameThatCannotBeFetchedChangesNothingButTheInfoLine) { frame13staysaway(); }

// A snapshot of a frame the input cannot deliver saves nothing and says why, with the source's
// words: the script server's message, the project decoder's reason.
TEST_F(Navigation, ASnapshotOfAFrameThatCannotBeFetchedSaysWhy) {
  g->paths.progdir = dir.path();
  g->video.curframe = 13;
  page(109).settext(1603, "13");
  zonepage(*g, page(109), 1715, dlgevent::deflt);
  EXPECT_EQ(info(), " bitmap creation failed, can't read frame 13 of the input: frame 13 is damaged");
  EXPECT_FALSE(std::filesystem::exists(dir / "000013.bmp"));
}

// The same pages over a stand-in project decoder whose frames have the same pictures: frame 7 is
// damaged (the decoder gives its picture and says why), for frame 13 it has nothing.
class ProjectNavigation : public Navigation {
 protected:
  void TearDown() override {
    mpgclose();
    mpgfree();
  }
  void openinput(srcvideo& v) override {
    ASSERT_EQ(mpgload(std::string(OSTREL_FAKES_DIR) + "/project/DGDecode16.dll"), 0);
    ASSERT_EQ(mpgopen("/clips/cut.d2v", v), 0);
    g->state.isd2v = g->state.mpgloaded = true;
    g->paths.inname = "/clips/cut.d2v";
  }
};

TEST_F(ProjectNavigation, AFrameTheDecoderHasNothingForChangesNothingButTheInfoLine) { frame13staysaway(); }

// Runs only with a decoder that gives the picture of a damaged frame with its own status.
TEST_F(ProjectNavigation, ADamagedFrameIsShownAsDecodedAndTheInfoLineSaysWhy) {
  const std::size_t luma = 64 * 48;
  std::vector<uint8_t> y(luma), u(luma / 4), v(luma / 4);
  ASSERT_EQ(mpggetframe(7, y.data(), u.data(), v.data()), mpgdamaged);
  const std::string why = mpgerror();
  ASSERT_EQ(why.rfind("frame 7 is damaged: ", 0), 0u) << why;
  struct {
    int page, control;
    const char* typed;
    int from;
  } cases[] = {{108, 1606, nullptr, 6}, {109, 1605, nullptr, 8}, {110, 1811, "7", 0}};
  for (const auto& c : cases) {
    g->video.curframe = c.from;
    if (c.typed) page(c.page).settext(c.control, c.typed);
    nav(c.page, c.control);
    EXPECT_EQ(g->video.curframe, 7) << c.control;
    EXPECT_EQ(picture(c.page), 7) << c.control;
    // The planes shown are those the decoder gives.
    EXPECT_EQ(std::vector<uint8_t>(g->frame.cury.begin(), g->frame.cury.begin() + luma), y) << c.control;
    EXPECT_EQ(std::vector<uint8_t>(g->frame.curv.begin(), g->frame.curv.begin() + luma / 4), v) << c.control;
    EXPECT_EQ(info(), " " + why) << c.control;
    EXPECT_EQ(sliders(), std::vector<int>(3, 350)) << c.control;
  }
  // A sound frame after it empties the line again.
  nav(108, 1606);
  EXPECT_EQ(picture(108), 8);
  EXPECT_EQ(info(), "");
}

// The pan-scan page's list buttons draw the current frame again: a damaged one is named after the
// button's own words; the offset arrows name it alone, as the navigation does.
TEST_F(ProjectNavigation, ThePanScanButtonsNameADamagedFrame) {
  const std::string why = mpggetframe(7, nullptr, nullptr, nullptr) == mpgdamaged ? mpgerror() : "";
  ASSERT_FALSE(why.empty());
  auto line = [this] {  // the info line without its break
    std::string l = info();
    std::replace(l.begin(), l.end(), '\n', ' ');
    return l;
  };
  g->state.panscanon = true;
  g->video.curframe = 7;
  page(110).settext(1811, "7");
  page(110).settext(1812, "16");
  panscanpage(*g, page(110), 1819, dlgevent::deflt);  // add
  EXPECT_EQ(picture(110), 7);
  EXPECT_EQ(line(), " panscan position added to list, " + why);
  panscanpage(*g, page(110), 1823, dlgevent::deflt);  // >
  EXPECT_EQ(line(), " " + why);
  panscanpage(*g, page(110), 1818, dlgevent::deflt);  // clear
  EXPECT_EQ(line(), " panscan list cleared, " + why);
  // A sound frame: the button's words alone.
  g->video.curframe = 8;
  panscanpage(*g, page(110), 1818, dlgevent::deflt);
  EXPECT_EQ(info(), " panscan list cleared");
}

// An input whose first frame the decoder has nothing for, opened after another input showed frame
// 12: the deferred refresh draws nothing of the input before and names no frame of it; the pages
// name frame 0 and the info line says why.
TEST_F(ProjectNavigation, AnInputWhoseFirstFrameCannotBeReadShowsNothingOfTheInputBefore) {
  g->video.curframe = 11;
  nav(108, 1606);
  ASSERT_EQ(picture(108), 12);
  const std::string project = dir / "lost0.d2v";
  std::ofstream(project) << "DGIndexProjectFile16\r\n1\r\ncut.m2v\r\nFakeLost=0\r\n";
  mpgclose();
  srcvideo v;
  ASSERT_EQ(mpgopen(project, v), 0);
  g->paths.inname = project;
  refreshdlg(*g);
  clearinfo(*g);  // as the tab change that arms the refresh
  const auto before = page(108).drawings().back().bmp;  // the other input's frame 12
  showframe(*g);
  EXPECT_EQ(page(108).drawings().back().bmp, before);
  EXPECT_TRUE(page(109).drawings().empty());
  EXPECT_TRUE(page(110).drawings().empty());
  EXPECT_EQ(g->video.curframe, 0);
  EXPECT_EQ(edits(), std::vector<std::string>(3, "0"));
  EXPECT_EQ(sliders(), std::vector<int>(3, 0));
  EXPECT_EQ(info(), " can't read frame 0 of the input");
}

TEST(DamagedNote, TheDecodersReasonNamesTheFrame) {
  EXPECT_EQ(damagednote(7, "frame 7 is damaged: the decoder concealed errors"),
            "frame 7 is damaged: the decoder concealed errors");
  EXPECT_EQ(damagednote(7, "the decoder concealed errors"), "frame 7 is damaged: the decoder concealed errors");
  EXPECT_EQ(damagednote(70, "frame 7 is damaged: x"), "frame 70 is damaged: frame 7 is damaged: x");
  EXPECT_EQ(damagednote(7, ""), "frame 7 is damaged");
  // Through a script the reason follows the source's name.
  EXPECT_EQ(damagednote(7, "MPEG2Source: frame 7 is damaged: x"), "MPEG2Source: frame 7 is damaged: x");
}

TEST_F(Navigation, TheFrameEditIsClampedAndRewritten) {
  struct {
    const char* typed;
    int want;
  } keys[] = {{"1", 1}, {"12", 12}, {"123", 19}, {"", 19}, {"x", 19}, {"-4", 0}};
  for (const auto& k : keys) {
    page(109).settext(1603, k.typed);
    nav(109, 1603);
    EXPECT_EQ(g->video.curframe, k.want) << k.typed;
    EXPECT_EQ(picture(109), k.want) << k.typed;
    EXPECT_EQ(page(109).gettext(1603), std::to_string(k.want)) << k.typed;
    EXPECT_EQ(sliders(), std::vector<int>(3, 50 * k.want)) << k.typed;
  }
}

TEST_F(Navigation, TheSliderMovesTheOthersAndKeepsItsOwnPlace) {
  page(109).setint(1611, 523);  // NINT(9.937) = 10, whose own position would be 500
  nav(109, 1611);
  EXPECT_EQ(g->video.curframe, 10);
  EXPECT_EQ(picture(109), 10);
  EXPECT_EQ(sliders(), (std::vector<int>{523, 523, 523}));
  EXPECT_EQ(page(109).gettext(1603), "10");
  EXPECT_EQ(page(108).gettext(1603), "0");  // as the dialog refresh left it
}

TEST_F(Navigation, AListSelectionBringsEveryPageAlong) {
  g->chapters.frame[0] = 3;
  g->chapters.frame[1] = 17;
  g->chapters.count = 2;
  g->panscan.offset[0] = -80;
  editpanscan(*g, 6, false);
  refreshdlg(*g);
  ASSERT_EQ(page(108).items(1604).size(), 2u);

  page(108).setint(1604, 2);
  nav(108, 1604);
  EXPECT_EQ(g->video.curframe, 17);
  EXPECT_EQ(picture(108), 17);
  EXPECT_EQ(edits(), (std::vector<std::string>{"17", "17", "17"}));
  EXPECT_EQ(sliders(), std::vector<int>(3, 850));

  page(110).setint(1821, 1);
  nav(110, 1821);
  EXPECT_EQ(g->video.curframe, 6);
  EXPECT_EQ(page(110).gettext(1812), "-80");
  EXPECT_EQ(edits(), (std::vector<std::string>{"6", "6", "6"}));

  // No selection: nothing at all.
  page(108).setint(1604, 0);
  nav(108, 1604);
  EXPECT_EQ(g->video.curframe, 6);
}

TEST_F(Navigation, OtherControlsAreNotNavigation) {
  EXPECT_FALSE(previewnav(*g, page(108), 1615));
  EXPECT_FALSE(previewnav(*g, page(110), 1603));
  EXPECT_FALSE(previewnav(*g, page(103), 1606));
  EXPECT_EQ(g->video.curframe, 0);
}

TEST_F(Navigation, AOneFrameClipGivesFrameZeroEverywhere) {
  g->state.nframes = 1;
  refreshdlg(*g);
  for (int id : {1605, 1606, 1607, 1608, 1609, 1610}) {
    nav(109, id);
    EXPECT_EQ(g->video.curframe, 0) << id;
  }
  page(109).setint(1611, 1000);
  nav(109, 1611);
  EXPECT_EQ(g->video.curframe, 0);
  nav(109, 1606);
  EXPECT_EQ(sliders(), std::vector<int>(3, 0));
}

TEST_F(Navigation, TheDeferredRefreshPaintsAllThreePages) {
  g->video.curframe = 7;
  for (int p : {108, 109, 110}) page(p).settext(p == 110 ? 1811 : 1603, "e");
  showframe(*g);
  for (int p : {108, 109, 110}) EXPECT_EQ(picture(p), 7) << p;
  EXPECT_EQ(sliders(), std::vector<int>(3, 350));
  EXPECT_EQ(edits(), std::vector<std::string>(3, "e"));

  // A frame past the end shows the last one.
  g->video.curframe = 50;
  showframe(*g);
  EXPECT_EQ(g->video.curframe, 19);
  EXPECT_EQ(picture(110), 19);

  // A frame that cannot be fetched leaves the picture; the pages name the frame it shows, and the
  // info line says why: the last frame shown, or the first one, which the dialog refresh rendered
  // and no page has drawn yet.
  const struct {
    const char* what;
    int picture;
    bool refresh;  // the dialog refresh first
  } unread[] = {{"the picture of the last frame shown", 19, false}, {"the picture of frame 0", 0, true}};
  for (const auto& c : unread) {
    SCOPED_TRACE(c.what);
    if (c.refresh) refreshdlg(*g);
    clearinfo(*g);  // as the tab change that arms the refresh
    g->video.curframe = 13;
    for (int p : {108, 109, 110}) page(p).settext(p == 110 ? 1811 : 1603, "13");
    showframe(*g);
    for (int p : {108, 109, 110}) EXPECT_EQ(picture(p), c.picture) << p;
    EXPECT_EQ(g->video.curframe, c.picture);
    EXPECT_EQ(edits(), std::vector<std::string>(3, std::to_string(c.picture)));
    EXPECT_EQ(sliders(), std::vector<int>(3, 50 * c.picture));
    EXPECT_EQ(info(), " can't read frame 13 of the input, the preview stays at frame " + std::to_string(c.picture));
  }
}

TEST_F(Navigation, TheDeferredRefreshShowsOnlyTheInputItWasArmedFor) {
  struct {
    const char* what;
    void (*change)(guirun& g);
  } cases[] = {
      {"no input", [](guirun& g) { g.flags.inputopen = false; }},
      {"no frames", [](guirun& g) { g.state.nframes = 0; }},
      {"the frame server is gone", [](guirun& g) { g.state.avsloaded = false; }},
      {"another input", [](guirun& g) { g.paths.inname = "/clips/other.avs"; }},
      {"another size", [](guirun& g) { g.video.width = 720; }},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_unique<guirun>();
    std::swap(fresh, g);
    SetUp();
    for (int p : {108, 109, 110}) ASSERT_TRUE(page(p).drawings().empty());
    c.change(*g);
    g->video.curframe = 4;
    showframe(*g);
    for (int p : {108, 109, 110}) EXPECT_TRUE(page(p).drawings().empty()) << c.what;
    TearDown();
  }
}

}  // namespace
}  // namespace ostrel
