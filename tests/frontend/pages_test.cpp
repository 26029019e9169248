// The Chapters, Zones and PanScan pages on the headless dialog model, over clips of our own script
// server: the frame range from the frame edit, chapter adds and removes, the zone factor's
// rounding and bounds, zones in order, the snapshot file, the pan-scan offset's bounds by width,
// its arrows, the add's own bound, and a chosen position moving the window.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "frontend/preview/chapterspage.h"
#include "frontend/preview/panscanpage.h"
#include "frontend/preview/zonespage.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/refresh.h"
#include "platform/msgbox.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

class Pages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loaddialogs(*gp, pavluneresources())); }
  void TearDown() override { avsfree(); }

  // Opens a blank clip of the given size through the script server, as the 4:3 pan-scan aspect.
  void open(int width, int height = 576, int frames = 300) {
    guirun& g = *gp;
    startvalues(g);
    g.paths.progdir = dir.path();
    for (int p : {108, 109, 110}) g.dlg.page(p)->setclientsize(639, 426);
    const std::string script = dir / "clip.avs";
    std::ofstream(script) << "BlankClip(" << frames << ", " << width << ", " << height << ", \"YV12\")\n";
    framesrcdir(OSTREL_BIN_DIR);
    avsfree();
    int memory = -1;
    ASSERT_EQ(avsinit(memory, 2), 0);
    srcvideo v;
    std::string message;
    ASSERT_EQ(avsimport(script, v, message), 0) << message;
    g.state.isavs = g.state.avsloaded = g.flags.inputopen = true;
    g.paths.inname = script;
    g.state.nframes = v.frames;
    g.state.fps = 25.0f;
    g.state.aspect = 5;
    g.state.panscanon = true;
    g.video.width = v.width;
    g.video.height = v.height;
    g.video.colorspace = 1;
    g.state.startframe = 0;
    g.state.endframe = v.frames - 1;
    refreshdlg(g);
  }

  dialog& page(int id) { return *gp->dlg.page(id); }
  std::string info() { return gp->dlg.main->gettext(ctl_infoline); }
  void chapters(int id) { chapterpage(*gp, page(108), id, dlgevent::deflt); }
  void zones(int id) { zonepage(*gp, page(109), id, dlgevent::deflt); }
  void panscan(int id) { panscanpage(*gp, page(110), id, dlgevent::deflt); }

  tempdir dir;
  std::unique_ptr<guirun> gp = std::make_unique<guirun>();
};

TEST_F(Pages, FrameRangeFromTheFrameEdit) {
  struct {
    int start, end, button;
    const char* typed;
    int newstart, newend;
    const char* info;
  } cases[] = {
      {0, 99, 1601, "150", 150, 150, " current frame set as start frame"},
      {0, 99, 1601, "30", 30, 99, " current frame set as start frame"},
      {50, 99, 1602, "20", 20, 20, " current frame set as end frame"},
      {10, 99, 1602, "60", 10, 60, " current frame set as end frame"},
      // No number: the last working value goes on (60, from the case before).
      {0, 99, 1601, "abc", 60, 99, " current frame set as start frame"},
  };
  open(720);
  guirun& g = *gp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    g.state.startframe = c.start;
    g.state.endframe = c.end;
    page(108).settext(1603, c.typed);
    chapters(c.button);
    EXPECT_EQ(g.state.startframe, c.newstart);
    EXPECT_EQ(g.state.endframe, c.newend);
    EXPECT_EQ(g.state.encframes, c.newend - c.newstart + 1);
    EXPECT_EQ(page(103).gettext(1126), std::to_string(c.newstart));
    EXPECT_EQ(page(103).gettext(1127), std::to_string(c.newend));
    EXPECT_EQ(info(), c.info);
  }
}

TEST_F(Pages, ChaptersByHand) {
  open(720);
  guirun& g = *gp;
  for (const char* f : {"250", "100", "250"}) {
    page(108).settext(1603, f);
    chapters(1615);
    EXPECT_EQ(info(), " chapter added to list");
  }
  EXPECT_EQ(page(108).items(1604), (std::vector<std::string>{"     100", "     250"}));
  page(108).setint(1604, 0);
  chapters(1616);
  EXPECT_EQ(info(), " remove chapter pressed but no chapter was selected, ignored");
  EXPECT_EQ(g.chapters.count, 2);
  page(108).setint(1604, 1);
  chapters(1616);
  EXPECT_EQ(info(), " chapter removed from list");
  EXPECT_EQ(page(108).items(1604), (std::vector<std::string>{"     250"}));
  chapters(1614);
  EXPECT_EQ(g.chapters.count, 0);
  EXPECT_TRUE(page(108).items(1604).empty());
  EXPECT_EQ(info(), " chapter list cleared");
}

TEST_F(Pages, ZoneFactorIsRoundedAndBounded) {
  struct {
    const char* typed;
    const char* item;
  } cases[] = {{"7", "       0 | 5.0"},   {"0.1", "       0 | 0.2"}, {"0", "       0 | 0.2"},
               {"2.04", "       0 | 2.0"}, {"0.25", "       0 | 0.3"}, {"1.0", "       0 | 1.0"},
               {" 1.46, 3", "       0 | 1.5"}};
  open(720);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    page(109).settext(1603, "0");
    page(109).settext(1711, c.typed);
    zones(1712);
    EXPECT_EQ(page(109).items(1702), std::vector<std::string>{c.item});
    EXPECT_EQ(page(109).gettext(1711), c.typed);  // left as typed
    EXPECT_EQ(info(), " zone added to list");
  }
  // No number: refused, the zone keeps its factor.
  page(109).settext(1711, "fast");
  zones(1712);
  EXPECT_EQ(page(109).items(1702), std::vector<std::string>{"       0 | 1.5"});
  EXPECT_NE(info(), " zone added to list");
}

TEST_F(Pages, ZonesInOrder) {
  open(720);
  guirun& g = *gp;
  page(109).settext(1711, "1.5");
  for (const char* f : {"250", "100", "200"}) {
    page(109).settext(1603, f);
    zones(1712);
  }
  EXPECT_EQ(page(109).items(1702),
            (std::vector<std::string>{"     100 | 1.5", "     200 | 1.5", "     250 | 1.5"}));
  page(109).settext(1711, "3");
  page(109).settext(1603, "200");
  zones(1712);
  EXPECT_EQ(g.zones.count, 3);
  EXPECT_EQ(page(109).items(1702)[1], "     200 | 3.0");
  zones(1713);
  EXPECT_EQ(info(), " remove zone pressed but no zone was selected, ignored");
  EXPECT_EQ(g.zones.count, 3);
  page(109).setint(1702, 3);
  zones(1713);
  EXPECT_EQ(info(), " zone removed from list");
  EXPECT_EQ(page(109).items(1702), (std::vector<std::string>{"     100 | 1.5", "     200 | 3.0"}));
  zones(1714);
  EXPECT_TRUE(page(109).items(1702).empty());
  EXPECT_EQ(info(), " zone list cleared");
  page(109).settext(1711, "x");
  zones(1711);
  EXPECT_EQ(info(), "");
}

// The file-size limit (ulimit -f) at `bytes` while it lives: a write beyond it fails (EFBIG)
// rather than end the program.
class sizelimit {
 public:
  explicit sizelimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldsig_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~sizelimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldsig_);
  }
  sizelimit(const sizelimit&) = delete;
  sizelimit& operator=(const sizelimit&) = delete;

 private:
  rlimit old_{};
  void (*oldsig_)(int) = nullptr;
};

// "BMP snapshot": the current frame saved under its number, and the info line says so; a file of
// that name that is not one of ours is replaced only after a yes, and a "no" says that it was not
// replaced; a file that cannot be made or written says why, in the system's words.
TEST_F(Pages, SnapshotOfTheCurrentFrame) {
  const std::string made = dir / "000042.bmp";
  const std::string nofolder = dir / "missing/000042.bmp";
  const std::uintmax_t bytes = 54u + 3u * 720u * 576u;
  const struct {
    const char* what;
    std::string before;  // a file of that name beforehand, when not empty
    int answer;          // to the question before a file not ours is replaced
    std::string folder;  // the program folder, below the test's
    std::string info;
    bool written;
    bool limited;  // written under a file-size limit of a kilobyte
  } cases[] = {
      {"a new file", "", idno, "", " bitmap created:   " + made, true, false},
      {"a file not ours, kept", "not a picture\n", idno, "", " bitmap not created, " + made + " was not replaced",
       false, false},
      {"a file not ours, replaced", "not a picture\n", idyes, "", " bitmap created:   " + made, true, false},
      {"a folder that is not there", "", idno, "missing/",
       " bitmap creation failed, can't open bitmap file, " + nofolder + ": No such file or directory", false, false},
      {"a write beyond the file-size limit", "", idno, "",
       " bitmap creation failed, can't write bitmap file, " + made + ": File too large", false, true},
  };
  int answer = idno;
  setmsgboxanswerer([&answer](const msgboxrequest&) { return answer; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(made);
    open(720);
    guirun& g = *gp;
    g.paths.progdir = dir / c.folder;
    if (!c.before.empty()) std::ofstream(made) << c.before;
    answer = c.answer;
    g.video.curframe = 42;
    page(109).settext(1603, "42");
    {
      std::optional<sizelimit> limit;
      if (c.limited) limit.emplace(1024);
      zones(1715);
    }
    std::string line = info();
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    EXPECT_EQ(line, c.info);
    if (c.written) {
      EXPECT_EQ(std::filesystem::file_size(made), bytes);
    } else if (!c.before.empty()) {
      std::ifstream kept(made);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.before);
    } else {
      EXPECT_FALSE(std::filesystem::exists(made));
    }
  }
  setmsgboxanswerer(nullptr);
}

TEST_F(Pages, OffsetEditIsBoundByWidth) {
  struct {
    int width;
    const char* typed;
    int want;
  } cases[] = {{720, "2000", 1440}, {720, "-2000", -1440}, {720, "100", 100},  {704, "2000", 1312},
               {704, "-2000", -1312}, {704, "1312", 1312}, {720, "abc", 48}, {704, "", 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.typed);
    open(c.width, 480);
    guirun& g = *gp;
    g.video.curframe = 7;
    dialog& p = page(110);
    p.settext(1812, "48");
    psoffsetgot(g, p, 1812, dlgevent::gotfocus);
    p.settext(1812, c.typed);
    psoffsetlost(g, p, 1812, dlgevent::lostfocus);
    EXPECT_EQ(p.gettext(1812), std::to_string(c.want));
    EXPECT_EQ(g.panscan.perframe[7], c.want);
    EXPECT_EQ(g.panscan.count, 0);  // the list is not changed
    // Other ids of the same callbacks do nothing.
    psoffsetlost(g, p, 1811, dlgevent::lostfocus);
    EXPECT_EQ(g.panscan.perframe[7], c.want);
  }
}

TEST_F(Pages, OffsetArrows) {
  struct {
    int width;
    int before;
    int arrow;  // 1823 ">" up, 1822 "<" down
    int want;
    bool table;  // the current frame's offset changes
  } cases[] = {{720, 1430, 1823, 1440, true},  {720, 1440, 1823, 1440, false}, {720, -1440, 1822, -1440, false},
               {720, 0, 1823, 16, true},       {720, 0, 1822, -16, true},      {704, -1300, 1822, -1312, true},
               {704, 1312, 1823, 1312, false}, {704, 1400, 1823, 1400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.before) + " " + std::to_string(c.arrow));
    open(c.width, 480);
    guirun& g = *gp;
    g.video.curframe = 3;
    g.panscan.perframe[3] = 99;
    page(110).settext(1812, std::to_string(c.before));
    panscan(c.arrow);
    EXPECT_EQ(page(110).gettext(1812), std::to_string(c.want));
    EXPECT_EQ(g.panscan.perframe[3], c.table ? c.want : 99);
  }
}

TEST_F(Pages, PositionsAddedRemovedAndChosen) {
  open(704, 480);
  guirun& g = *gp;
  dialog& p = page(110);
  struct {
    const char* frame;
    const char* offset;
  } adds[] = {{"50", "1400"}, {"10", "160"}, {"90", "2000"}, {"50", "-320"}};
  for (const auto& a : adds) {
    p.settext(1811, a.frame);
    p.settext(1812, a.offset);
    panscan(1819);
    EXPECT_EQ(info(), " panscan position added to list");
    // 1400 is beyond the edit's bound at this width, but not beyond the add's.
    if (g.panscan.count == 1) {
      EXPECT_EQ(p.items(1821), std::vector<std::string>{"      50 |  1400"});
    }
  }
  // The add's own bound is 1440 at both widths; the frame already listed takes the new offset.
  EXPECT_EQ(p.items(1821), (std::vector<std::string>{"      10 |   160", "      50 |  -320", "      90 |  1440"}));
  EXPECT_EQ(g.panscan.perframe[49], 160);
  EXPECT_EQ(g.panscan.perframe[50], -320);

  // The arrows move the window of the current frame only; choosing the position shows the list's
  // own offset again.
  g.video.curframe = 50;
  p.settext(1812, "-320");
  panscan(1823);
  EXPECT_EQ(g.panscan.perframe[50], -304);
  p.setint(1821, 1);
  panscan(1821);
  EXPECT_EQ(g.video.curframe, 10);
  p.setint(1821, 2);
  panscan(1821);
  EXPECT_EQ(g.video.curframe, 50);
  EXPECT_EQ(p.gettext(1812), "-320");
  EXPECT_EQ(p.gettext(1811), "50");
  EXPECT_EQ(page(108).gettext(1603), "50");
  EXPECT_EQ(page(109).gettext(1603), "50");

  p.setint(1821, 0);
  panscan(1820);
  EXPECT_EQ(info(), " remove position pressed but no position was selected, ignored");
  EXPECT_EQ(g.panscan.count, 3);
  p.setint(1821, 1);
  p.settext(1811, "10");
  panscan(1820);
  EXPECT_EQ(info(), " panscan position removed from list");
  EXPECT_EQ(p.items(1821), (std::vector<std::string>{"      50 |  -320", "      90 |  1440"}));
  EXPECT_EQ(g.video.curframe, 10);
  EXPECT_EQ(g.panscan.perframe[10], 0);
  panscan(1818);
  EXPECT_EQ(g.panscan.count, 0);
  EXPECT_TRUE(p.items(1821).empty());
  EXPECT_EQ(info(), " panscan list cleared");
}

}  // namespace
}  // namespace ostrel
