// The front-end's entry on the headless dialog model: the start-up order, the processor count,
// the callback table, program writes that fire nothing, the message loop's Esc and mouse hooks,
// the tab veto, the Exit button, and a run without a window.
#include "frontend/shell/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "platform/fakeclock.h"
#include "platform/process.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// The window has no behaviour of its own, and headless hands one to every dialog, so guimain runs
// its whole dialog model with no display.
struct nowindow final : dlgwindow {};
std::unique_ptr<dlgwindow> headless(dialog&, msgqueue&) { return std::make_unique<nowindow>(); }

// Routines that record their calls; `during` runs as the last start-up routine (the dialog
// refresh), where a test plays the user.
class Entry : public ::testing::Test {
 protected:
  // Every start-up routine appends its name to log, and every dialog callback appends a (routine,
  // dialog id, control id, event) tuple to calls, so a test compares order as well as content.
  guiroutines recording() {
    guiroutines r;
    // Each name is a string literal with static storage, so the captured pointer stays valid
    // inside the returned closure.
    auto step = [this](const char* name) { return [this, name](guirun&) { log.push_back(name); }; };
    auto cb = [this](const char* name) {
      return [this, name](guirun&, dialog& d, int id, dlgevent ev) {
        calls.push_back({name, d.layout().id, id, static_cast<int>(ev)});
      };
    };
    r.setmatrix = step("setmatrix");
    r.cpucheck = step("cpucheck");
    r.setpaths = step("setpaths");
    r.setdefaults = step("setdefaults");
    // The input kind comes from the fixture's flags, and it decides whether start-up opens a
    // script, a project or neither.
    r.loadini = [this](guirun& g, int mode) {
      log.push_back("loadini " + std::to_string(mode));
      g.state.isavs = avs;
      g.state.isd2v = d2v;
    };
    r.applyini = step("applyini");
    r.openavs = [this](guirun& g) {
      log.push_back("openavs");
      g.state.avsloaded = true;
    };
    r.opend2v = [this](guirun& g) {
      log.push_back("opend2v");
      g.state.mpgloaded = true;
    };
    // This is the last start-up routine, so a test's during hook sees the finished start-up state
    // and plays the user from here, before the message loop runs.
    r.refreshdlg = [this](guirun& g) {
      log.push_back("refreshdlg");
      if (during) during(g);
    };
    r.showframe = step("showframe");
    r.stopscan = step("stopscan");
    r.avsfree = step("avsfree");
    r.mpgfree = step("mpgfree");
    // The call is forwarded to the real maindialog after it is recorded; its initialisation is
    // what creates and selects the pages that the other tests use.
    r.maindialog = [this](guirun& g, dialog& d, int id, dlgevent ev) {
      calls.push_back({"maindialog", d.layout().id, id, static_cast<int>(ev)});
      maindialog(g, *g.routines, d, id, ev);
    };
    // The change is recorded, and ontab then lets a test do what a real preview tab would, such as
    // arming the deferred refresh.
    r.tabchange = [this](guirun& g, dialog& d, int id, dlgevent ev) {
      calls.push_back({"tabchange", d.layout().id, id, static_cast<int>(ev)});
      if (ontab) ontab(g);
    };
    r.mainbuttons = cb("mainbuttons");
    r.filebuttons = cb("filebuttons");
    r.mainpage = cb("mainpage");
    r.maineditlost = cb("maineditlost");
    r.maineditgot = cb("maineditgot");
    r.settings1page = cb("settings1page");
    r.cqeditlost = cb("cqeditlost");
    r.cqeditgot = cb("cqeditgot");
    r.settings2page = cb("settings2page");
    r.s2editlost = cb("s2editlost");
    r.s2edithint = cb("s2edithint");
    r.settings3page = cb("settings3page");
    r.matrixpage = cb("matrixpage");
    r.celllost = cb("celllost");
    r.chapterpage = cb("chapterpage");
    r.zonepage = cb("zonepage");
    r.panscanpage = cb("panscanpage");
    r.psoffsetlost = cb("psoffsetlost");
    r.psoffsetgot = cb("psoffsetgot");
    return r;
  }

  // The routines are rebuilt on every run and kept in the fixture, so they live as long as guimain
  // and reflect the fixture's current flags and hooks.
  int run() {
    routines = recording();
    return guimain(*gp, routines, pavluneresources(), headless);
  }

  using call = std::tuple<std::string, int, int, int>;  // routine, dialog, control, event
  fakeclock clock;
  // The fake clock stays installed for the whole fixture, so sleeps are recorded instead of taken.
  scopedclock useclock{clock};
  std::unique_ptr<guirun> gp = std::make_unique<guirun>();
  guiroutines routines;
  std::vector<std::string> log;
  std::vector<call> calls;
  std::function<void(guirun&)> during;
  std::function<void(guirun&)> ontab;
  bool avs = false, d2v = false;
};

// In all three cases loadini gets mode 1. An open routine runs only for the kind the settings
// name, and its matching free routine runs last, after the dialog closes.
TEST_F(Entry, StartUpRunsInItsOrderAndOpensTheInputKindOfTheSettings) {
  struct {
    bool avs, d2v;
    std::vector<std::string> log;
  } cases[] = {
      {false, false, {"setmatrix", "cpucheck", "setpaths", "setdefaults", "loadini 1", "applyini", "refreshdlg"}},
      {true, false,
       {"setmatrix", "cpucheck", "setpaths", "setdefaults", "loadini 1", "applyini", "openavs", "refreshdlg",
        "avsfree"}},
      {false, true,
       {"setmatrix", "cpucheck", "setpaths", "setdefaults", "loadini 1", "applyini", "opend2v", "refreshdlg",
        "mpgfree"}},
  };
  for (const auto& c : cases) {
    // A fresh guirun per case keeps one case's loaded flags from reaching the next case's free
    // routines.
    gp = std::make_unique<guirun>();
    log.clear();
    avs = c.avs;
    d2v = c.d2v;
    // Closing at once ends the message loop, so each run records only start-up and shutdown.
    during = [](guirun& gg) { gg.dlg.main->userclose(); };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(Entry, StartValues) {
  during = [this](guirun& gg) {
    const guistate& s = gg.state;
    EXPECT_EQ(s.startframe, -1);
    EXPECT_EQ(s.endframe, -1);
    EXPECT_EQ(s.encframes, 0);
    EXPECT_EQ(s.nframes, 0);
    EXPECT_EQ(s.matrixno, 1);
    EXPECT_EQ(s.maxbframes, 2);
    EXPECT_EQ(s.chapsel, 1);
    EXPECT_EQ(s.chromafmt, 1);
    EXPECT_EQ(s.intravlc, 2);
    EXPECT_FALSE(s.scanning);
    EXPECT_FALSE(s.deferpreview);
    EXPECT_EQ(gg.video.avsmemmax, -1);
    EXPECT_EQ(gg.video.step10, 10);
    EXPECT_EQ(gg.video.step100, 100);
    EXPECT_EQ(gg.video.sliderrange, 1000);
    EXPECT_EQ(gg.video.aqmax, 4);
    EXPECT_EQ(gg.video.lgmax, 4);
    EXPECT_EQ(gg.chapters.count, 0);
    EXPECT_EQ(gg.zones.count, 0);
    EXPECT_EQ(gg.chapters.frame.size(), std::size_t{chaplist::capacity});
    EXPECT_TRUE(std::all_of(gg.chapters.frame.begin(), gg.chapters.frame.end(), [](int32_t f) { return f == 0; }));
    for (bool k : gg.seen) EXPECT_FALSE(k);
    // The main dialog's initialisation created the pages and selected tab 1: the Main page alone.
    EXPECT_EQ(gg.dlg.main->getint(ctl_tabs), 1);
    EXPECT_EQ(gg.dlg.main->items(ctl_tabs),
              (std::vector<std::string>{"  Main", "Settings 1", "Settings 2", "Settings 3", "Matrix",
                                        "Preview/Chapters", "Preview/Zones", "Preview/PanScan"}));
    for (int k = 0; k < npages; ++k) {
      EXPECT_TRUE(gg.dlg.pages[k]->shown());
      EXPECT_EQ(gg.dlg.pages[k]->visible(), k == 0) << k;
    }
    EXPECT_EQ(gg.dlg.main->bigicon(), 116);
    EXPECT_TRUE(gg.dlg.main->visible());
    gg.dlg.main->userclose();
  };
  // Values left by an earlier run are replaced.
  gp->state.matrixno = 7;
  gp->state.startframe = 12;
  gp->chapters.count = 3;
  gp->chapters.frame[1] = 40;
  gp->zones.count = 2;
  gp->seen[3] = true;
  EXPECT_EQ(run(), 0);
  // Only the main dialog's init and destroy reach a callback: start-up's own writes to controls
  // fire nothing.
  EXPECT_EQ(calls, (std::vector<call>{{"maindialog", 101, 101, int(dlgevent::init)},
                                      {"maindialog", 101, 101, int(dlgevent::destroy)}}));
}

TEST_F(Entry, ProcessorCountFromTheEnvironment) {
  struct {
    const char* value;  // nullptr: not set
    int nproc;
  } cases[] = {{nullptr, onlinecpus()}, {"1", 1}, {"2", 2}, {" 12 ", 12}, {"garbage", 0}, {"", 0}, {"2x", 0}};
  // The variable's previous state is restored when the test ends.
  envkeeper keep("NUMBER_OF_PROCESSORS");
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("NUMBER_OF_PROCESSORS", c.value, 1);
    } else {
      ::unsetenv("NUMBER_OF_PROCESSORS");
    }
    gp = std::make_unique<guirun>();
    // Starting from -5 proves the count is always written, including when it becomes 0.
    gp->video.nproc = -5;
    during = [](guirun& gg) { gg.dlg.main->userclose(); };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(gp->video.nproc, c.nproc) << (c.value ? c.value : "(not set)");
    // smp is on only for more than one processor; for example "1" gives false and "2" gives true.
    EXPECT_EQ(gp->state.smp, c.nproc > 1) << (c.value ? c.value : "(not set)");
  }
}

// The callback table as the entry's description gives it: dialog, controls, routine, event.
struct tablerow {
  int dlg;
  std::vector<std::pair<int, int>> ids;
  const char* routine;
  dlgevent ev;
};

std::vector<tablerow> callbacktable() {
  const dlgevent d = dlgevent::deflt, l = dlgevent::lostfocus, g = dlgevent::gotfocus;
  return {
      {101, {{1001, 1001}}, "tabchange", d},
      {101, {{1002, 1004}}, "mainbuttons", d},
      {103, {{1110, 1116}}, "filebuttons", d},
      {103, {{1101, 1106}, {1120, 1121}, {1125, 1125}, {1130, 1137}, {1140, 1143}, {1150, 1153}, {1155, 1157}},
       "mainpage", d},
      {103, {{1122, 1124}, {1126, 1127}}, "maineditlost", l},
      {103, {{1122, 1124}, {1126, 1127}}, "maineditgot", g},
      {104, {{1201, 1211}, {1213, 1214}, {1216, 1220}, {1230, 1231}, {1240, 1244}}, "settings1page", d},
      {104, {{1212, 1212}}, "cqeditlost", l},
      {104, {{1212, 1212}}, "cqeditgot", g},
      {105, {{1306, 1317}, {1320, 1321}, {1325, 1325}, {1327, 1329}}, "settings2page", d},
      {105, {{1305, 1305}, {1322, 1324}}, "s2editlost", l},
      {105, {{1305, 1306}, {1322, 1324}}, "s2edithint", g},
      {106, {{1401, 1404}, {1414, 1432}}, "settings3page", d},
      {107, {{1501, 1503}, {1507, 1507}}, "matrixpage", d},
      {107, {{1504, 1506}}, "filebuttons", d},
      {107, {{2001, 2064}, {2101, 2164}}, "celllost", l},
      {108, {{1612, 1613}}, "filebuttons", d},
      {108, {{1601, 1611}, {1614, 1617}}, "chapterpage", d},
      {109, {{1603, 1603}, {1605, 1611}, {1702, 1702}, {1711, 1715}}, "zonepage", d},
      {110, {{1816, 1817}}, "filebuttons", d},
      {110, {{1605, 1611}, {1811, 1811}, {1813, 1815}, {1818, 1825}}, "panscanpage", d},
      {110, {{1812, 1812}}, "psoffsetlost", l},
      {110, {{1812, 1812}}, "psoffsetgot", g},
  };
}

TEST_F(Entry, EveryEventOfTheCallbackTableReachesItsRoutineOnce) {
  std::vector<call> want;
  during = [&](guirun& gg) {
    // Events are posted in table order, and the final comparison is ordered, so every posted event
    // must be dispatched in order and exactly once.
    for (const tablerow& row : callbacktable()) {
      dialog* d = gg.dlg.byid(row.dlg);
      ASSERT_TRUE(d) << row.dlg;
      for (auto [first, last] : row.ids) {
        for (int id = first; id <= last; ++id) {
          // Every control of the table is in its page's template.
          ASSERT_TRUE(d->setenabled(id, true)) << row.dlg << " " << id;
          d->userfocus(id, row.ev);  // posts the control's message for that event
          want.push_back({row.routine, row.dlg, id, int(row.ev)});
        }
      }
    }
    // Controls and events outside the table reach nothing: labels' neighbours, the settings
    // lists, the information statics, an edit's default event, the info line, a matrix cell
    // gaining the focus.
    for (auto [dlg, id, ev] : std::vector<std::tuple<int, int, dlgevent>>{
             {101, 1005, dlgevent::deflt}, {103, 1154, dlgevent::deflt}, {103, 1160, dlgevent::deflt},
             {103, 1110, dlgevent::lostfocus}, {104, 1215, dlgevent::deflt}, {105, 1215, dlgevent::deflt},
             {106, 1215, dlgevent::deflt}, {108, 1604, dlgevent::lostfocus}, {110, 1812, dlgevent::deflt},
             {107, 2001, dlgevent::deflt}, {107, 2164, dlgevent::gotfocus}}) {
      gg.dlg.byid(dlg)->userfocus(id, ev);
    }
    // An id no dialog has.
    message m;
    m.kind = msgkind::control;
    m.id = 9999;
    m.target = gg.dlg.page(105);
    gg.queue.post(m);
    gg.dlg.main->userclose();
  };
  EXPECT_EQ(run(), 0);
  // The main dialog's init and destroy calls are dropped so that only the posted events are
  // compared.
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [](const call& c) { return std::get<0>(c) == "maindialog"; }),
              calls.end());
  EXPECT_EQ(calls, want);
  // The size check keeps an emptied or truncated table from passing vacuously.
  EXPECT_GT(want.size(), 300u);
}

// Selecting a tab, checking, typing, choosing and adding items from code must not reach any
// callback; only init and destroy remain.
TEST_F(Entry, ProgramWritesFireNothing) {
  during = [](guirun& gg) {
    gg.dlg.main->setint(ctl_tabs, 3);
    dialog& p103 = *gg.dlg.page(103);
    p103.setchecked(1150, true);
    p103.settext(1123, "4000");
    p103.setint(1155, 15);
    gg.dlg.page(105)->settext(1328, "BT.470-2BG");
    gg.dlg.page(105)->setint(1320, 2);
    gg.dlg.page(108)->additem(1604, "     250");
    gg.dlg.page(108)->setint(1604, 1);
    gg.dlg.main->userclose();
  };
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(calls.size(), 2u);
  for (const call& c : calls) EXPECT_EQ(std::get<0>(c), "maindialog");
}

TEST_F(Entry, EscQuitsAtOnceOrAfterEndingAScan) {
  for (bool scanning : {false, true}) {
    gp = std::make_unique<guirun>();
    log.clear();
    // The clock's sleeps build up across both cases, so only those recorded after this point are
    // compared.
    const std::size_t sleeps = clock.sleeps().size();
    during = [scanning](guirun& gg) {
      gg.state.scanning = scanning;
      gg.dlg.main->userclose();  // the close box and the Esc key are the cancel command
    };
    EXPECT_EQ(run(), 0);
    const std::vector<int> all = clock.sleeps();
    const std::vector<int> slept(all.begin() + static_cast<std::ptrdiff_t>(sleeps), all.end());
    if (scanning) {
      // With a scan running, cancelling reports the abort and stops the scan twice, each time
      // followed by a recorded sleep of 1000.
      EXPECT_EQ(std::string(rtrim(gp->infoline)), " aborting scene change detection scan...");
      // Once for the Esc key and once more when the main dialog is destroyed.
      EXPECT_EQ(std::count(log.begin(), log.end(), "stopscan"), 2);
      EXPECT_EQ(slept, (std::vector<int>{1000, 1000}));
    } else {
      EXPECT_EQ(std::string(rtrim(gp->infoline)), "");
      EXPECT_EQ(std::count(log.begin(), log.end(), "stopscan"), 0);
      EXPECT_TRUE(slept.empty());
    }
  }
}

// Start-up clears deferpreview, so the first press shows nothing. The switch to tab 6 arms it, the
// next press shows the frame and clears it, and the third press finds it cleared: one showframe in
// all.
TEST_F(Entry, AClickAfterAPreviewTabRefreshesThePreviewOnce) {
  ontab = [](guirun& gg) { gg.state.deferpreview = true; };  // as a preview tab arms it
  during = [](guirun& gg) {
    gg.state.deferpreview = true;  // the start-up disarms it
    gg.dlg.main->usermousedown();
    gg.dlg.main->userselect(ctl_tabs, 6);
    gg.dlg.main->usermousedown();
    gg.dlg.main->usermousedown();
    gg.dlg.main->userclose();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "showframe"), 1);
  EXPECT_FALSE(gp->state.deferpreview);
}

// While a scan runs the switch is refused with a message and tab 1 stays selected. Once the scan
// ends the switch goes through, showing page 108 and hiding 103, so tabchange is recorded once.
TEST_F(Entry, NoTabChangeWhileAScanRuns) {
  during = [this](guirun& gg) {
    gg.state.scanning = true;
    EXPECT_FALSE(gg.dlg.main->userselect(ctl_tabs, 2));
    EXPECT_EQ(std::string(rtrim(gg.infoline)), " can't change tab while scene change detection scan is running");
    EXPECT_EQ(gg.dlg.main->getint(ctl_tabs), 1);
    gg.state.scanning = false;
    EXPECT_TRUE(gg.dlg.main->userselect(ctl_tabs, 6));
    EXPECT_TRUE(gg.dlg.page(108)->visible());
    EXPECT_FALSE(gg.dlg.page(103)->visible());
    gg.dlg.main->userclose();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), call{"tabchange", 101, 1001, 0}), 1);
}

TEST_F(Entry, TheExitButtonOfTheShellQuits) {
  // The real shell routines are used here, with the processor check removed and setpaths used as
  // the hook where the user clicks.
  guiroutines r = shellroutines();
  r.cpucheck = nullptr;
  r.setpaths = [](guirun& gg) {
    gg.dlg.main->userclick(ctl_about);  // nothing yet
    gg.dlg.main->userclick(ctl_exit);
  };
  EXPECT_EQ(guimain(*gp, r, pavluneresources(), headless), 0);
  // The Exit click has closed the main dialog, and guimain still returns 0.
  EXPECT_FALSE(gp->dlg.main->shown());
}

TEST_F(Entry, TheShellsMatrixPageAndSettingsFileButton) {
  tempdir dir;
  guiroutines r = shellroutines();
  r.cpucheck = nullptr;
  r.setpaths = [&dir](guirun& gg) {
    // The settings file goes into the temporary folder, so the later write can be read back.
    gg.paths.defini = dir / "QV.ini";
    dialog& m = *gg.dlg.page(107);
    // The cells show the pair the program starts with.
    EXPECT_EQ(m.gettext(2064), "83");
    EXPECT_EQ(m.gettext(2101), "16");
  };
  // The name is chosen, and the custom pair clicked (from the named one), after the start-up has
  // put the controls to their defaults, which select the built-in button. The rest once the click
  // has had its effect: a tab change arms the deferred refresh, which a press then runs from the
  // message loop.
  r.refreshdlg = [](guirun& gg) {
    // The name must be in place before the click, because the custom pair is loaded from the named
    // matrix.
    gg.dlg.page(107)->settext(1503, "OWL1");
    gg.dlg.page(107)->userclick(1502);
    // The tab change arms deferpreview through the replacement tabchange, and the press makes the
    // message loop run showframe, where the rest of the test continues.
    gg.dlg.main->userselect(ctl_tabs, 5);
    gg.dlg.main->usermousedown();
  };
  r.tabchange = [](guirun& gg, dialog&, int, dlgevent) { gg.state.deferpreview = true; };
  r.showframe = [](guirun& gg) {
    dialog& m = *gg.dlg.page(107);
    EXPECT_TRUE(m.enabled(2110));
    m.userfocus(2110, dlgevent::gotfocus);
    // 999 is out of range for a cell; on losing the focus it is held at 255, as the cell text
    // checked later shows.
    m.usertype(2110, "999");
    m.userfocus(2110, dlgevent::lostfocus);
    // This click on page 103 writes the settings file that the checks below read.
    gg.dlg.page(103)->userclick(1116);
    gg.dlg.main->userclick(ctl_exit);
  };
  EXPECT_EQ(guimain(*gp, r, pavluneresources(), headless), 0);
  EXPECT_EQ(gp->state.matrixno, 0);
  EXPECT_EQ(gp->matrix.custintra[23], 19);  // OWL1's
  // Cell 2110 is ninth after 2101, the first non-intra cell, so the typed value lands in
  // custnonintra[9].
  EXPECT_EQ(gp->matrix.custnonintra[9], 255);
  EXPECT_EQ(gp->dlg.page(107)->gettext(2110), "255");
  EXPECT_TRUE(gp->flags.iniwritten);
  const std::vector<std::string> lines = textlines(dir / "QV.ini");
  // The file lines end in "\r", so its lines are written with CR LF endings.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*CUSTOMMATRIX\r"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   8 255   9   9   9   9  10  10\r"), lines.end());
}

TEST_F(Entry, WithoutAWindowTheProgramEndsWithOne) {
  routines = recording();
  // The factory gives no window, so guimain returns 1 after setting the matrix and never reads the
  // environment or shows the main dialog.
  EXPECT_EQ(guimain(*gp, routines, pavluneresources(), [](dialog&, msgqueue&) { return nullptr; }), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"setmatrix"}));  // nothing of the environment
  EXPECT_FALSE(gp->dlg.main->shown());
}

TEST(EntryHelpers, ReadNproc) {
  struct {
    const char* text;
    int n;
  } cases[] = {{"4", 4}, {"  16", 16}, {"", 0}, {"x", 0}, {"3.5", 0}, {"-2", -2}};
  for (const auto& c : cases) EXPECT_EQ(readnproc(c.text), c.n) << c.text;
}

}  // namespace
}  // namespace ostrel
