// The scene-change scan on clips made at test time: where cuts are found and where they are not,
// the same result on a second scan, planar and YUY2 forms of one clip through the script server,
// renders that edit the planes in place, a one-frame clip, a stop in the middle, the tab veto and
// the program's exit while a scan runs.
#include "frontend/preview/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/preview/navigate.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/refresh.h"
#include "frontend/shell/tabs.h"
#include "framesource/framesrc.h"
#include "platform/fakeclock.h"
#include "platform/threads.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// A clip of scenes: a new scene starts at every frame of `cuts`. Within a scene every frame is
// the same; scenes alternate between a dark and a bright picture with a texture of their own.
struct sceneclip {
  int width = 64, height = 48, frames = 40;
  std::vector<int> cuts;

  int scene(int n) const {
    return static_cast<int>(std::count_if(cuts.begin(), cuts.end(), [n](int c) { return c <= n; }));
  }
  void frame(int n, uint8_t* y, uint8_t* u, uint8_t* v) const {
    const int s = scene(n);
    const int level = s % 2 == 0 ? 60 : 150;
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < width; ++x) y[r * width + x] = static_cast<uint8_t>(level + (x * 7 + r * 13 + s * 31) % 23);
    }
    for (int i = 0; i < width * height / 4; ++i) {
      u[i] = static_cast<uint8_t>(128 + (s % 3) * 9 + i % 5);
      v[i] = static_cast<uint8_t>(120 - (s % 4) * 7 + i % 3);
    }
  }
};

std::vector<int> chapters(const guirun& g) {
  return {g.chapters.frame.begin(), g.chapters.frame.begin() + g.chapters.count};
}

std::string infoline(const guirun& g) { return g.dlg.main->gettext(ctl_infoline); }

class Scan : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loaddialogs(*gp, pavluneresources())); }

  // An opened script input of the clip's size; frames come from `clip`.
  void open(const sceneclip& c) {
    guirun& g = *gp;
    startvalues(g);
    g.scan.show = nullptr;
    g.video.width = c.width;
    g.video.height = c.height;
    g.video.colorspace = 1;
    g.state.nframes = c.frames;
    g.state.isavs = true;
    g.state.cpuext = 2;
    g.flags.inputopen = true;
    clip = c;
    g.scan.fetch = [this](const scdinput&, int n, scdplanes& p) {
      fetched.push_back(n);
      if (gate) gate(n);
      const auto k = status.find(n);
      const int st = k == status.end() ? 0 : k->second;
      // A frame not delivered leaves the planes as they were, as the frame source does.
      if (st == 0 || st == mpgdamaged) clip.frame(n, p.cury.data(), p.curu.data(), p.curv.data());
      return st;
    };
  }

  // Starts a scan and runs the message loop's part until it has ended.
  void runscan() {
    guirun& g = *gp;
    scdtoggle(g);
    message m;
    while (g.state.scanning && g.queue.get(m)) {
      if (m.kind == msgkind::null) scdhandover(g);
    }
  }

  void stopat(const std::map<int, int>& st, const std::string& note);

  fakeclock clock;
  scopedclock useclock{clock};
  std::unique_ptr<guirun> gp = std::make_unique<guirun>();
  sceneclip clip;
  std::vector<int> fetched;            // the scan thread's, read after it ended
  std::function<void(int)> gate;       // runs on the scan thread before frame n is fetched
  std::map<int, int> status;           // the fetch status of a frame, when not 0
};

TEST_F(Scan, CutsAsATable) {
  struct {
    const char* what;
    std::vector<int> cuts;
    std::vector<int> found;
  } cases[] = {
      {"a steady clip has no scene change", {}, {}},
      {"a hard cut gives the cut's first frame", {10}, {10}},
      {"two cuts far apart", {8, 25}, {8, 25}},
      {"no chapter at frame 1", {1}, {}},
      {"no chapter at frame 2", {2}, {}},
      {"frame 3 is the earliest", {3}, {3}},
      {"never two neighbours", {10, 11}, {10}},
      {"a cut at the last frame is not seen", {39}, {}},
      {"a cut one before the last is", {38}, {38}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetched.clear();
    open(sceneclip{64, 48, 40, c.cuts});
    runscan();
    guirun& g = *gp;
    EXPECT_EQ(chapters(g), c.found);
    std::vector<std::string> items;
    for (int f : c.found) items.push_back(chapteritem(f));
    EXPECT_EQ(g.dlg.page(108)->items(1604), items);
    EXPECT_EQ(infoline(g), c.found.empty() ? " no scene change found" : " scene change chapters put into list");
    // Every frame was fetched once, in order.
    std::vector<int> all(40);
    for (int n = 0; n < 40; ++n) all[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(fetched, all);
  }
}

TEST_F(Scan, ASecondScanFindsTheSameAndThePageComesBack) {
  open(sceneclip{64, 48, 60, {7, 20, 33, 47}});
  guirun& g = *gp;
  dialog& d = *g.dlg.page(108);
  g.dlg.main->setenabled(ctl_encode, false);
  runscan();
  const std::vector<int> first = chapters(g);
  EXPECT_EQ(first, (std::vector<int>{7, 20, 33, 47}));
  runscan();
  EXPECT_EQ(chapters(g), first);
  EXPECT_FALSE(g.state.scanning);
  EXPECT_EQ(d.gettext(1617), "create SCD chapter list");
  for (int id : {1612, 1613, 1614, 1615, 1616, 1601, 1602, 1606, 1608, 1610, 1605, 1607, 1609, 1603, 1611}) {
    EXPECT_TRUE(d.enabled(id)) << id;
  }
  // The encode button keeps the state it had; the progress shows the last frame scanned.
  EXPECT_FALSE(g.dlg.main->enabled(ctl_encode));
  EXPECT_EQ(d.getint(1611), 983);  // NINT(1000 x 59 / 60)
  EXPECT_EQ(d.gettext(1603), "59");
  EXPECT_EQ(g.video.curframe, 59);
}

TEST_F(Scan, ARenderThatEditsThePlanesChangesNothing) {
  // The preview's masks and line shift edit the current planes when a cut is shown; the next
  // frame must still be compared with the frame as it was fetched.
  const sceneclip c{64, 48, 50, {6, 19, 30}};
  open(c);
  runscan();
  const std::vector<int> plain = chapters(*gp);
  ASSERT_EQ(plain, c.cuts);

  open(c);
  std::vector<int> shown;
  gp->scan.show = [&shown](int n, scdplanes& p) {
    shown.push_back(n);
    std::fill(p.cury.begin(), p.cury.begin() + 64 * 16, uint8_t{16});  // a mask over the top lines
    std::fill(p.curu.begin(), p.curu.end(), uint8_t{128});
  };
  runscan();
  EXPECT_EQ(chapters(*gp), plain);
  // Each cut is shown while its next frame is scanned, and the last frame when the scan ends.
  EXPECT_EQ(shown, (std::vector<int>{7, 20, 31, 49}));
}

// Frames the input cannot deliver are left out: the next frame delivered is compared with the
// last one, and starts the scene when the cut came between them; never are planes compared that
// hold nothing of the frame (an older frame, as a render of a cut edited it). Damaged frames are
// scanned on the decoder's pictures. The info line counts both.
TEST_F(Scan, FramesNotDeliveredAreLeftOutAndDamagedOnesScanned) {
  constexpr int none = mpgnothing, hurt = mpgdamaged;
  struct {
    const char* what;
    std::vector<int> cuts;
    std::map<int, int> status;
    std::vector<int> found;
    const char* note;  // after the result on the info line
  } cases[] = {
      {"one frame not delivered in a scene", {10, 25}, {{17, none}}, {10, 25},
       ", frames that could not be read left out: 1"},
      {"the frame a scene starts with", {10, 25}, {{10, none}}, {11, 25},
       ", frames that could not be read left out: 1"},
      {"two frames after a cut, which was shown with the preview's edits", {10, 25}, {{12, none}, {13, none}},
       {10, 25}, ", frames that could not be read left out: 2"},
      {"five frames ahead of a cut", {10, 25}, {{20, none}, {21, none}, {22, none}, {23, none}, {24, none}},
       {10, 25}, ", frames that could not be read left out: 5"},
      {"the first three frames", {10, 25}, {{0, none}, {1, none}, {2, none}}, {10, 25},
       ", frames that could not be read left out: 3"},
      {"the last frame", {10}, {{39, none}}, {10},
       ", frames that could not be read left out: 1, can't read frame 39 of the input, the preview stays at frame 11"},
      {"the frame after the one a scene starts with", {10, 25}, {{11, none}}, {10, 25},
       ", frames that could not be read left out: 1"},
      {"the frame after the one a scene starts with, twice", {10, 25}, {{11, none}, {26, none}, {27, none}},
       {10, 25}, ", frames that could not be read left out: 3"},
      {"damaged frames", {10, 25}, {{10, hurt}, {30, hurt}}, {10, 25}, ", damaged frames scanned as decoded: 2"},
      {"both", {10}, {{5, hurt}, {6, none}}, {10},
       ", damaged frames scanned as decoded: 1, frames that could not be read left out: 1"},
      {"a status other than the decoder's", {10, 25}, {{12, 1}}, {10, 25}, ", frames that could not be read left out: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetched.clear();
    open(sceneclip{64, 48, 40, c.cuts});
    status = c.status;
    // Each cut is shown with a mask over the top lines, as the preview's settings may ask.
    gp->scan.show = [](int, scdplanes& p) {
      std::fill(p.cury.begin(), p.cury.begin() + 64 * 16, uint8_t{16});
      std::fill(p.curu.begin(), p.curu.end(), uint8_t{128});
    };
    runscan();
    EXPECT_EQ(chapters(*gp), c.found);
    std::string line = infoline(*gp);
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    EXPECT_EQ(line, std::string(" scene change chapters put into list") + c.note);
    EXPECT_EQ(fetched.size(), 40u);
  }
  status.clear();
}

// The preview after a scan stands at the last frame the scan reached: that frame's picture as the
// scan read it, named by the three pages' frame edits and sliders. A last frame that could not be
// read leaves the picture the scan showed last (a cut, or the picture from before the scan), and
// the pages name that picture's frame; a damaged one is named on the info line.
TEST_F(Scan, ThePreviewEndsAtTheLastFrameReachedAndNamesThePictureItShows) {
  constexpr int none = mpgnothing, hurt = mpgdamaged;
  struct {
    const char* what;
    std::vector<int> cuts;
    std::map<int, int> status;
    int before;    // the frame the picture showed before the scan (-1: none)
    int drawn;     // the frame of the last picture drawn (-1: none)
    int named;     // the frame the pages name at the end
    const char* note;  // on the info line after the result
  } cases[] = {
      {"a sound last frame", {10, 25}, {}, 5, 39, 39, ""},
      {"a cut just before the last frame", {10, 37}, {}, 5, 39, 39, ""},
      {"a cut at the frame before the last, drawn on the last frame's planes", {10, 38}, {}, 5, 39, 39, ""},
      {"a damaged last frame", {10, 25}, {{39, hurt}}, 5, 39, 39, ", frame 39 is damaged"},
      {"a last frame that cannot be read, after a cut", {10, 25}, {{39, none}}, 5, 26, 26,
       ", can't read frame 39 of the input, the preview stays at frame 26"},
      {"a last frame that cannot be read, without a cut", {}, {{39, none}}, 5, -1, 5,
       ", can't read frame 39 of the input, the preview stays at frame 5"},
      {"a last frame that cannot be read, without any picture", {}, {{39, none}}, -1, -1, 39,
       ", can't read frame 39 of the input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(sceneclip{64, 48, 40, c.cuts});
    status = c.status;
    guirun& g = *gp;
    g.bmp.frame = c.before;
    g.video.curframe = std::max(c.before, 0);
    // Each picture drawn: its frame and whether its planes are those the clip gives for it.
    std::vector<std::pair<int, bool>> drawn;
    g.scan.show = [this, &drawn](int n, scdplanes& p) {
      std::vector<uint8_t> y(64 * 48), u(64 * 12), v(64 * 12);
      clip.frame(n, y.data(), u.data(), v.data());
      drawn.emplace_back(n, std::equal(y.begin(), y.end(), p.cury.begin()) &&
                                std::equal(v.begin(), v.end(), p.curv.begin()));
      std::fill(p.cury.begin(), p.cury.end(), uint8_t{16});  // a render edits the planes
    };
    runscan();
    if (c.drawn >= 0) {
      ASSERT_FALSE(drawn.empty());
      EXPECT_EQ(drawn.back(), std::make_pair(c.drawn, true));
    } else {
      EXPECT_TRUE(drawn.empty());
    }
    EXPECT_EQ(g.video.curframe, c.named);
    const std::string named = std::to_string(c.named);
    EXPECT_EQ(g.dlg.page(108)->gettext(1603), named);
    EXPECT_EQ(g.dlg.page(109)->gettext(1603), named);
    EXPECT_EQ(g.dlg.page(110)->gettext(1811), named);
    for (int p : {108, 109, 110}) EXPECT_EQ(g.dlg.page(p)->getint(1611), sliderpos(c.named, 40, 1000)) << p;
    std::string line = infoline(g);
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    if (*c.note) {
      EXPECT_NE(line.find(c.note), std::string::npos) << line;
    } else {
      EXPECT_EQ(line.find("frame 39"), std::string::npos) << line;
    }
  }
  status.clear();
}

// A clip of one frame finds nothing; what became of that frame, its only one, is said as of any
// scan's frames.
TEST_F(Scan, OneFrameFindsNothing) {
  const struct {
    const char* what;
    std::map<int, int> status;
    std::string info;  // the line begins so
  } cases[] = {
      {"a sound frame", {}, " no scene change found"},
      {"a damaged frame", {{0, mpgdamaged}},
       " no scene change found, damaged frames scanned as decoded: 1, frame 0 is damaged"},
      {"a frame that cannot be read", {{0, mpgnothing}},
       " no scene change found, frames that could not be read left out: 1, can't read frame 0 of the input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetched.clear();
    open(sceneclip{64, 48, 1, {}});
    status = c.status;
    gp->bmp.frame = -1;  // no picture before the scan
    runscan();
    EXPECT_EQ(chapters(*gp), std::vector<int>{});
    std::string line = infoline(*gp);
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    EXPECT_EQ(line.substr(0, c.info.size()), c.info);
    if (c.status.empty()) {
      EXPECT_EQ(line, c.info);
    }
    EXPECT_EQ(fetched, std::vector<int>{0});
  }
  status.clear();
}

// A stop keeps the chapters found so far; the preview stands at the frame the scan reached, and a
// damaged one is named after the scan's words.
TEST_F(Scan, AStopKeepsWhatWasFound) {
  const struct {
    const char* what;
    std::map<int, int> status;
    std::string note;  // after the scan's words; the line begins so when the frame is damaged
  } cases[] = {{"on a sound frame", {}, ""}, {"on a damaged frame", {{60, mpgdamaged}}, ", frame 60 is damaged"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetched.clear();
    stopat(c.status, c.note);
  }
}

// Runs a scan that is stopped when it reaches frame 60 (the fetch statuses `st`).
void Scan::stopat(const std::map<int, int>& st, const std::string& note) {
  open(sceneclip{64, 48, 200, {10, 40, 150}});
  status = st;
  guirun& g = *gp;
  std::atomic<bool> reached{false};
  gate = [&g, &reached](int n) {
    if (n != 60) return;
    reached = true;
    eventually([&g] { return g.scan.keepgoing.load() == 0; });
  };
  dialog& d = *g.dlg.page(108);
  scdtoggle(g);
  EXPECT_EQ(d.gettext(1617), "stop scanning");
  EXPECT_FALSE(d.enabled(1611));
  EXPECT_TRUE(d.enabled(1617));
  EXPECT_TRUE(d.enabled(1604));
  ASSERT_TRUE(eventually([&reached] { return reached.load(); }));
  scdtoggle(g);  // the caption says "stop"
  EXPECT_FALSE(g.state.scanning);
  EXPECT_EQ(chapters(g), (std::vector<int>{10, 40}));
  EXPECT_EQ(d.items(1604), (std::vector<std::string>{"      10", "      40"}));
  const std::string stopped =
      " waiting for codec... done... scanning interrupted, found scene changes put into chapter list" + note;
  std::string line = infoline(g);
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  if (note.empty()) {
    EXPECT_EQ(line, stopped);
  } else {
    EXPECT_EQ(line.substr(0, stopped.size()), stopped);
  }
  EXPECT_EQ(d.gettext(1617), "create SCD chapter list");
  EXPECT_TRUE(d.enabled(1611));
  EXPECT_LE(fetched.back(), 61);  // no frame after the stop request
  // The preview stands at the frame the scan reached.
  EXPECT_EQ(g.video.curframe, fetched.back());
  EXPECT_EQ(d.gettext(1603), std::to_string(fetched.back()));
  EXPECT_EQ(g.dlg.page(109)->gettext(1603), std::to_string(fetched.back()));
  // The thread's own end message finds nothing more to do.
  message m;
  while (g.queue.pending() > 0 && g.queue.get(m)) scdhandover(g);
  EXPECT_EQ(chapters(g), (std::vector<int>{10, 40}));
  status.clear();
  gate = nullptr;
}

// The script server delivers the clip from a file written here, once as planar frames and once
// converted to YUY2, through the front-end's own fetch.
void writey4m(const std::string& path, const sceneclip& c) {
  std::ofstream f(path, std::ios::binary);
  f << "YUV4MPEG2 W" << c.width << " H" << c.height << " F25:1 Ip A1:1 C420jpeg\n";
  const std::size_t luma = static_cast<std::size_t>(c.width) * c.height;
  std::vector<uint8_t> y(luma), u(luma / 4), v(luma / 4);
  for (int n = 0; n < c.frames; ++n) {
    c.frame(n, y.data(), u.data(), v.data());
    f << "FRAME\n";
    f.write(reinterpret_cast<const char*>(y.data()), static_cast<std::streamsize>(y.size()));
    f.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
  }
}

TEST_F(Scan, PlanarAndYuy2FormsThroughTheScriptServerAgree) {
  tempdir dir;
  const sceneclip c{64, 48, 36, {9, 22}};
  writey4m(dir / "c.y4m", c);
  framesrcdir(OSTREL_BIN_DIR);
  const std::string source = "FFVideoSource(\"" + (dir / "c.y4m") + "\")";
  struct {
    std::string script;
    int colorspace;
  } forms[] = {{source, 1}, {"ConvertToYUY2(" + source + ")", 2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.script);
    open(c);
    gp->scan.fetch = nullptr;  // the front-end's own fetch
    gp->video.colorspace = form.colorspace;
    std::ofstream(dir / "c.avs") << form.script << "\n";
    int memory = -1;
    ASSERT_EQ(avsinit(memory, 2), 0);
    srcvideo v;
    std::string message;
    ASSERT_EQ(avsimport(dir / "c.avs", v, message), 0) << message;
    ASSERT_EQ(pixelformat(v.pixeltype), form.colorspace);
    ASSERT_EQ(v.frames, c.frames);
    runscan();
    avsfree();
    EXPECT_EQ(chapters(*gp), c.cuts);
  }
}

// Through the front-end's own fetch from a stand-in project decoder (fakeproject.cpp) of 20 frames
// whose frame 7 is damaged and given as decoded and which has nothing for frame 13. Runs only with
// a decoder that gives the picture of a damaged frame with its own status.
TEST_F(Scan, AProjectsDamagedFramesAreScannedAndFramesWithoutAPictureLeftOut) {
  ASSERT_EQ(mpgload(std::string(OSTREL_FAKES_DIR) + "/project/DGDecode16.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen("/clips/cut.d2v", v), 0);
  open(sceneclip{v.width, v.height, v.frames, {}});
  gp->state.isavs = false;
  gp->state.isd2v = true;
  gp->scan.fetch = nullptr;
  runscan();
  mpgclose();
  mpgfree();
  EXPECT_EQ(chapters(*gp), std::vector<int>{});
  std::string line = infoline(*gp);
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(line,
            " no scene change found, damaged frames scanned as decoded: 1, frames that could not be read left out: 1");
}

// The whole program's loop: a tab change is refused while the scan runs, and closing the window
// ends the scan and the program.
TEST_F(Scan, TabsAreRefusedAndTheProgramEndsDuringAScan) {
  guirun& g = *gp;
  guiroutines r;
  r.maindialog = [](guirun& gg, dialog& d, int id, dlgevent ev) { maindialog(gg, *gg.routines, d, id, ev); };
  r.tabchange = tabchange;
  r.stopscan = scdquit;
  std::atomic<bool> reached{false};
  bool refused = false;
  std::string refusal;
  int tabafter = 0;
  r.refreshdlg = [&](guirun& gg) {
    open(sceneclip{64, 48, 500, {10}});
    gate = [&gg, &reached](int n) {
      if (n != 30) return;
      reached = true;
      eventually([&gg] { return gg.scan.keepgoing.load() == 0; });
    };
    gg.dlg.main->setint(ctl_tabs, 6);
    scdtoggle(gg);
    ASSERT_TRUE(eventually([&reached] { return reached.load(); }));
    refused = !gg.dlg.main->userselect(ctl_tabs, 2);
    refusal = infoline(gg);
    // A selection by the program is put back by the tab callback.
    gg.dlg.main->setint(ctl_tabs, 3);
    tabchange(gg, *gg.dlg.main, ctl_tabs, dlgevent::deflt);
    tabafter = gg.dlg.main->getint(ctl_tabs);
    gg.dlg.main->userclose();
  };
  struct nowindow final : dlgwindow {};
  EXPECT_EQ(guimain(g, r, pavluneresources(), [](dialog&, msgqueue&) { return std::make_unique<nowindow>(); }), 0);
  EXPECT_TRUE(refused);
  EXPECT_EQ(refusal, " can't change tab while scene change detection scan is running");
  EXPECT_EQ(tabafter, 6);
  EXPECT_FALSE(g.state.scanning);
  EXPECT_TRUE(waitlivethreads(5000));
  EXPECT_LE(fetched.back(), 31);
  EXPECT_EQ(infoline(g), " aborting scene change detection scan...");
  EXPECT_EQ(clock.sleeps(), std::vector<int>{1000});
}

}  // namespace
}  // namespace ostrel
