// The tab switch: which controls of the preview pages it enables, with and without an input, the
// PanScan page's aspect condition, the list boxes it fills or clears, the Matrix page's interlock
// with the luminance gain, the settings list view, and the refusal during a scan.
#include "frontend/shell/tabs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/shell/entry.h"
#include "frontend/shell/infoline.h"
#include "resources/resources.h"

namespace ostrel {
namespace {

class Tabs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loaddialogs(*gp, pavluneresources()));
    startvalues(*gp);
  }
  void select(int tab) {
    guirun& g = *gp;
    g.dlg.main->setint(ctl_tabs, tab);
    tabchange(g, *g.dlg.main, ctl_tabs, dlgevent::deflt);
  }
  void input(bool open, int frames) {
    gp->flags.inputopen = open;
    gp->state.nframes = frames;
  }
  std::string info() const { return gp->dlg.main->gettext(ctl_infoline); }

  std::unique_ptr<guirun> gp = std::make_unique<guirun>();
};

TEST_F(Tabs, PreviewPagesAreUsableOnlyWithAnInput) {
  const std::vector<int> chapterctls = {1606, 1608, 1610, 1605, 1607, 1609, 1601, 1602, 1615,
                                        1616, 1617, 1603, 1614, 1612, 1613, 1611, 1604};
  const std::vector<int> zonectls = {1715, 1711, 1712, 1713, 1714, 1606, 1608, 1610, 1605, 1607, 1609, 1603, 1611};
  const std::vector<int> panscanctls = {1816, 1817, 1818, 1819, 1820, 1606, 1608, 1610, 1605,
                                        1607, 1609, 1811, 1812, 1822, 1823, 1611, 1821};
  struct {
    const char* what;
    int tab;
    bool open;
    int frames;
    bool panscanaspect;
    bool usable;
    const char* info;
  } cases[] = {
      {"chapters with an input", 6, true, 100, false, true, ""},
      {"chapters without an input", 6, false, 0, false, false, ""},
      {"chapters of an input without frames", 6, true, 0, false, false, ""},
      {"zones with an input", 7, true, 100, false, true, ""},
      {"zones without an input", 7, false, 100, false, false, ""},
      {"pan-scan with the 4:3 pan-scan aspect", 8, true, 100, true, true, ""},
      {"pan-scan with another aspect", 8, true, 100, false, false, " PanScan not activated"},
      {"pan-scan without an input", 8, false, 0, true, false, " PanScan not activated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gp = std::make_unique<guirun>();
    SetUp();
    guirun& g = *gp;
    input(c.open, c.frames);
    g.video.curframe = 42;
    g.dlg.page(103)->setchecked(c.panscanaspect ? 1137 : 1135, true);
    const int pageid = 102 + c.tab;
    dialog& p = *g.dlg.page(pageid);
    // Every control starts in the other state, so that each one the switch leaves alone shows.
    const std::vector<int>& ids = c.tab == 6 ? chapterctls : c.tab == 7 ? zonectls : panscanctls;
    for (int id : ids) p.setenabled(id, !c.usable);
    const int frameedit = c.tab == 8 ? 1811 : 1603;
    p.settext(frameedit, "7");
    infomsg(g, " something before", false);
    select(c.tab);
    for (int id : ids) EXPECT_EQ(p.enabled(id), c.usable) << id;
    EXPECT_EQ(p.gettext(frameedit), c.usable ? "42" : "7");
    EXPECT_EQ(info(), c.info);
    EXPECT_TRUE(g.state.deferpreview);
    if (c.tab == 8) {
      // The vertical offset and the window size stay as the template has them.
      for (int id : {1813, 1824, 1825, 1814, 1815}) EXPECT_FALSE(p.enabled(id)) << id;
    }
  }
}

TEST_F(Tabs, ListBoxesAreFilledOrCleared) {
  guirun& g = *gp;
  input(true, 2000);
  g.dlg.page(103)->setchecked(1137, true);
  for (int f : {0, 250, 1000}) editchapters(g, f, false);
  g.zones.factor[0] = 1.5f;
  editzones(g, 250, false);
  g.zones.factor[1] = 0.2f;
  editzones(g, 0, false);
  g.panscan.offset[0] = -32;
  editpanscan(g, 250, false);
  select(6);
  EXPECT_EQ(g.dlg.page(108)->items(1604), (std::vector<std::string>{"       0", "     250", "    1000"}));
  select(7);
  EXPECT_EQ(g.dlg.page(109)->items(1702), (std::vector<std::string>{"       0 | 0.2", "     250 | 1.5"}));
  select(8);
  EXPECT_EQ(g.dlg.page(110)->items(1821), (std::vector<std::string>{"     250 |   -32"}));

  // Empty lists clear what their list boxes still show.
  g.chapters.count = g.zones.count = g.panscan.count = 0;
  for (int tab : {6, 7, 8}) {
    select(tab);
    EXPECT_TRUE(g.dlg.page(102 + tab)->items(tab == 6 ? 1604 : tab == 7 ? 1702 : 1821).empty()) << tab;
  }
}

TEST_F(Tabs, MatrixPageFollowsTheLuminanceGain) {
  struct {
    const char* gain;
    bool checkedbefore;
    bool enabled, checked;
    const char* info;
  } cases[] = {
      {"2", true, false, false, " luminance gain active, adaptive matrix disabled"},
      {"0", true, true, true, ""},
      {"0", false, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    guirun& g = *gp;
    g.dlg.page(105)->settext(1321, c.gain);
    g.dlg.page(107)->setenabled(1507, false);
    g.dlg.page(107)->setchecked(1507, c.checkedbefore);
    select(5);
    EXPECT_EQ(g.dlg.page(107)->enabled(1507), c.enabled);
    EXPECT_EQ(g.dlg.page(107)->checked(1507), c.checked);
    EXPECT_EQ(info(), c.info);
  }
}

TEST_F(Tabs, SettingsPagesShowTheSettingsLines) {
  guirun& g = *gp;
  for (int tab : {2, 3, 4}) {
    g.dlg.page(104)->clearitems(1215);
    select(tab);
    EXPECT_FALSE(g.dlg.page(104)->items(1215).empty()) << tab;
    EXPECT_FALSE(g.state.deferpreview);
  }
}

TEST_F(Tabs, RefusedWhileAScanRuns) {
  guirun& g = *gp;
  g.state.scanning = true;
  select(2);
  EXPECT_EQ(g.dlg.main->getint(ctl_tabs), 6);
  EXPECT_TRUE(g.dlg.page(108)->visible() || !g.dlg.page(108)->shown());
  EXPECT_EQ(info(), " can't change tab while scene change detection scan is running");
  EXPECT_FALSE(g.state.deferpreview);
  g.state.scanning = false;
}

}  // namespace
}  // namespace ostrel
