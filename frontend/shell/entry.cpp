/*
 * Builds and runs the front end. It loads the main dialog and its eight pages, binds ranges of
 * control ids to the routines of a guiroutines table, runs the start-up steps and then the message
 * loop. guimain calls guisetup, opens the window, calls guistart, feeds each message to
 * guidispatch until the queue's get fails, then releases the dialogs and the frame sources. Every
 * callback captures the guirun by reference, and g.routines keeps a pointer to the table, so both
 * must outlive the dialogs.
 */
#include "frontend/shell/entry.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "common/listread.h"
#include "frontend/preview/chapterspage.h"
#include "frontend/preview/navigate.h"
#include "frontend/preview/panscanpage.h"
#include "frontend/preview/scan.h"
#include "frontend/preview/zonespage.h"
#include "frontend/shell/applyini.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/filebuttons.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/launch.h"
#include "frontend/shell/mainpage.h"
#include "frontend/shell/matrices.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/presets.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/refresh.h"
#include "frontend/shell/settings1.h"
#include "frontend/shell/settings2.h"
#include "frontend/shell/settings3.h"
#include "frontend/shell/showini.h"
#include "frontend/shell/tabs.h"
#include "frontend/shell/writeini.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace ostrel {

namespace {

// The tab captions, tab k (from 1) showing page 102 + k.
constexpr const char* tablabels[npages] = {"  Main",  "Settings 1",       "Settings 2",    "Settings 3",
                                           "Matrix",  "Preview/Chapters", "Preview/Zones", "Preview/PanScan"};

constexpr int mainicon = 116;

// Control ids as inclusive ranges.
using idranges = std::initializer_list<std::pair<int, int>>;

// Does nothing when the dialog is not loaded. Each id of each inclusive range gets its own
// closure, which holds a copy of `fn`; an empty `fn` makes the control's callback do nothing
// rather than fail.
void attach(guirun& g, int dlgid, idranges ids, dlgevent ev, const guicallback& fn) {
  dialog* d = g.dlg.byid(dlgid);
  if (!d) return;
  for (auto [first, last] : ids) {
    for (int id = first; id <= last; ++id) {
      d->setcallback(id, ev, [&g, fn](dialog& dd, int cid, dlgevent e) {
        if (fn) fn(g, dd, cid, e);
      });
    }
  }
}

}  // namespace

// Any status of listread other than ok gives 0, even if `n` was partly read; "4" gives 4.
int readnproc(std::string_view text) {
  int n = 0;
  return listread(text, {&n}) == liststat::ok ? n : 0;
}

void quitgui(guirun& g, const guiroutines& r) {
  if (g.state.scanning) {
    infomsg(g, " aborting scene change detection scan...", false);
    // Shown now: the wait for the scan's thread and the second after it hold this thread.
    g.queue.paint();
    // Without a stopscan routine the one-second wait still happens.
    if (r.stopscan) r.stopscan(g);
    sysclock().sleep(1000);
  }
  // guimain takes the exit code from the value of the last message the loop got.
  g.queue.postquit(0);
}

void maindialog(guirun& g, const guiroutines& r, dialog& d, int, dlgevent ev) {
  if (ev == dlgevent::init) {
    for (auto& page : g.dlg.pages) {
      // Each page is shown with 0, the main dialog in guisetup with 1, which is its call that
      // raises this init event.
      if (page) page->showmodeless(g.queue, 0);
    }
    d.setint(ctl_tabs, 1);
  } else if (ev == dlgevent::destroy) {
    quitgui(g, r);
  }
}

// The lambdas adapt routines whose own signatures differ from the table's. avsfree and mpgfree
// also clear the loaded flags that guimain tests before calling them.
guiroutines shellroutines() {
  guiroutines r;
  r.setmatrix = [](guirun& g) { setmatrix(g); };
  r.cpucheck = [](guirun& g) { cpucheck(g); };
  r.setpaths = [](guirun& g) { setpaths(g, progpath()); };
  r.setdefaults = setdefaults;
  r.loadini = loadini;
  r.applyini = applyini;
  // The table in force is the one the entry runs with (guirun::routines).
  r.maindialog = [](guirun& g, dialog& d, int id, dlgevent ev) { maindialog(g, *g.routines, d, id, ev); };
  r.mainbuttons = mainbuttons;
  r.filebuttons = filebuttons;
  r.openavs = openavs;
  r.opend2v = opend2v;
  r.avsfree = [](guirun& g) {
    avsfree();
    g.state.avsloaded = false;
  };
  r.mpgfree = [](guirun& g) {
    mpgfree();
    g.state.mpgloaded = false;
  };
  r.checkdvdfps = checkdvdfps;
  r.mainpage = mainpage;
  r.maineditlost = maineditlost;
  r.maineditgot = maineditgot;
  r.settings1page = settings1page;
  r.cqeditlost = cqeditlost;
  r.cqeditgot = cqeditgot;
  r.settings2page = settings2page;
  r.s2editlost = s2editlost;
  r.s2edithint = s2edithint;
  r.settings3page = settings3page;
  r.matrixpage = matrixpage;
  r.celllost = celllost;
  r.refreshdlg = refreshdlg;
  r.showframe = showframe;
  // The preview pages, each with the shared navigation.
  r.chapterpage = chapterpage;
  r.zonepage = zonepage;
  r.panscanpage = panscanpage;
  r.psoffsetlost = psoffsetlost;
  r.psoffsetgot = psoffsetgot;
  r.tabchange = tabchange;
  r.stopscan = scdquit;
  return r;
}

// When a template is missing, the dialogs loaded so far stay in g.dlg. The page pointers handed to
// the tab control are owned by g.dlg.pages.
bool loaddialogs(guirun& g, std::span<const resource> res) {
  g.dlg.main = dialog::load(res, maindlgid);
  if (!g.dlg.main) return false;
  std::vector<dialog*> pages;
  for (int k = 0; k < npages; ++k) {
    g.dlg.pages[k] = dialog::load(res, firstpageid + k);
    if (!g.dlg.pages[k]) return false;
    pages.push_back(g.dlg.pages[k].get());
  }
  dialog& m = *g.dlg.main;
  // Clearing first leaves exactly the eight captions, in tablabels order.
  m.clearitems(ctl_tabs);
  for (const char* label : tablabels) m.additem(ctl_tabs, label);
  m.setpages(ctl_tabs, std::move(pages));
  return true;
}

void attachcallbacks(guirun& g, const guiroutines& r) {
  const dlgevent deflt = dlgevent::deflt, lost = dlgevent::lostfocus, got = dlgevent::gotfocus;
  attach(g, 101, {{ctl_encode, ctl_exit}, {ctl_about, ctl_about}}, deflt, r.mainbuttons);
  g.dlg.main->setenabled(ctl_encode, true);
  g.dlg.main->setenabled(ctl_exit, true);
  g.dlg.main->setenabled(ctl_about, true);

  // Page 103's file buttons go to filebuttons, which picks its action by the page id of the dialog
  // it is called for.
  attach(g, 103, {{1110, 1116}}, deflt, r.filebuttons);
  attach(g, 103,
         {{1101, 1106}, {1120, 1121}, {1125, 1125}, {1130, 1137}, {1140, 1143}, {1150, 1153}, {1155, 1157}},
         deflt, r.mainpage);
  attach(g, 103, {{1122, 1124}, {1126, 1127}}, lost, r.maineditlost);
  attach(g, 103, {{1122, 1124}, {1126, 1127}}, got, r.maineditgot);

  attach(g, 104, {{1201, 1211}, {1213, 1214}, {1216, 1220}, {1230, 1231}, {1240, 1244}}, deflt, r.settings1page);
  attach(g, 104, {{1212, 1212}}, lost, r.cqeditlost);
  attach(g, 104, {{1212, 1212}}, got, r.cqeditgot);

  attach(g, 105, {{1306, 1317}, {1320, 1321}, {1325, 1325}, {1327, 1329}}, deflt, r.settings2page);
  attach(g, 105, {{1305, 1305}, {1322, 1324}}, lost, r.s2editlost);
  attach(g, 105, {{1305, 1306}, {1322, 1324}}, got, r.s2edithint);

  attach(g, 106, {{1401, 1404}, {1414, 1432}}, deflt, r.settings3page);

  attach(g, 107, {{1501, 1503}, {1507, 1507}}, deflt, r.matrixpage);
  attach(g, 107, {{1504, 1506}}, deflt, r.filebuttons);
  // There are 64 cells in each of two grids, ids 2001.. and 2101..; each reports to celllost when
  // it loses focus.
  for (int k = 0; k < 64; ++k) attach(g, 107, {{2001 + k, 2001 + k}, {2101 + k, 2101 + k}}, lost, r.celllost);
  // Fills the matrix page once its cell callbacks are attached.
  if (r.setmatrix) r.setmatrix(g);

  // The import and export buttons of pages 108 and 110 also go to filebuttons, which handles them
  // by page id.
  attach(g, 108, {{1612, 1613}}, deflt, r.filebuttons);
  attach(g, 110, {{1816, 1817}}, deflt, r.filebuttons);
  attach(g, 108, {{1601, 1611}, {1614, 1617}}, deflt, r.chapterpage);
  attach(g, 109, {{1603, 1603}, {1605, 1611}, {1702, 1702}, {1711, 1715}}, deflt, r.zonepage);
  attach(g, 110, {{1605, 1611}, {1811, 1811}, {1813, 1815}, {1818, 1825}}, deflt, r.panscanpage);
  attach(g, 110, {{1812, 1812}}, lost, r.psoffsetlost);
  attach(g, 110, {{1812, 1812}}, got, r.psoffsetgot);
}

void guidispatch(guirun& g, const guiroutines& r, const message& m) {
  // While launchfilter claims messages, none of the later steps runs.
  if (launchfilter(g, m)) return;  // an encode runs
  // Unlike the encode case, a cancel does not return here: the message still reaches the dialog
  // filters below.
  if (m.kind == msgkind::command && m.id == idcancel) quitgui(g, r);
  if (m.kind == msgkind::null) scdhandover(g);  // the scan thread is done
  if (m.kind == msgkind::mousedown) {
    if (g.state.deferpreview && r.showframe) r.showframe(g);
    // The flag is cleared at every mouse press, even when no showframe routine is given.
    g.state.deferpreview = false;
  }
  if (g.dlg.main && g.dlg.main->filter(m)) return;
  // Pages are tried in tab order until the first one whose filter takes the message.
  for (auto& page : g.dlg.pages) {
    if (page && page->filter(m)) break;
  }
}

bool guisetup(guirun& g, const guiroutines& r, std::span<const resource> res) {
  if (!loaddialogs(g, res)) {
    std::fprintf(stderr, "Pavlune: the dialog templates are incomplete\n");
    return false;
  }
  g.routines = &r;
  dialog& main = *g.dlg.main;
  main.setcallback(ctl_tabs, dlgevent::deflt, [&g, &r](dialog& d, int id, dlgevent ev) {
    if (r.tabchange) r.tabchange(g, d, id, ev);
  });
  // No tab change while the scene-change scan owns the preview: the tab stays as it is.
  main.settabveto(ctl_tabs, [&g](int) {
    if (!g.state.scanning) return true;
    infomsg(g, " can't change tab while scene change detection scan is running", false);
    return false;
  });
  // One closure serves both events; maindialog tells them apart by `e`.
  for (dlgevent ev : {dlgevent::init, dlgevent::destroy}) {
    main.setcallback(maindlgid, ev, [&g, &r](dialog& d, int id, dlgevent e) {
      if (r.maindialog) r.maindialog(g, d, id, e);
    });
  }

  startvalues(g);
  // The count stays 0 when the variable is not set. smp then needs more than one: "1" gives false
  // and "4" gives true.
  g.video.nproc = 0;
  if (auto v = envvar("NUMBER_OF_PROCESSORS", 20)) g.video.nproc = readnproc(*v);
  g.state.smp = g.video.nproc > 1;

  attachcallbacks(g, r);

  main.setbigicon(mainicon);
  // This show raises the init event, which shows the pages and selects tab 1.
  main.showmodeless(g.queue, 1);
  return true;
}

void guistart(guirun& g, const guiroutines& r) {
  if (r.cpucheck) r.cpucheck(g);
  if (r.setpaths) r.setpaths(g);
  if (r.setdefaults) r.setdefaults(g);
  // The settings file is read in mode 1 and applied before the input it names is opened by its
  // type.
  if (r.loadini) r.loadini(g, 1);
  if (r.applyini) r.applyini(g);
  if (g.state.isavs && r.openavs) r.openavs(g);
  if (g.state.isd2v && r.opend2v) r.opend2v(g);
  if (r.refreshdlg) r.refreshdlg(g);
  // Cleared so that the first mouse press does not redraw a preview that refreshdlg has just
  // drawn.
  g.state.deferpreview = false;
}

int guimain(guirun& g, const guiroutines& r, std::span<const resource> res, const windowopener& openwin) {
  if (!guisetup(g, r, res)) return 1;
  std::unique_ptr<dlgwindow> window = openwin ? openwin(*g.dlg.main, g.queue) : nullptr;
  // Stays 1 when no window could be opened.
  int code = 1;
  if (!window) {
    std::fprintf(stderr, "Pavlune: no display to show the window on (DISPLAY or WAYLAND_DISPLAY)\n");
  } else {
    guistart(g, r);
    message m;
    while (g.queue.get(m)) guidispatch(g, r, m);
    code = m.value;
  }

  // Every page exists here, because guisetup succeeds only when loaddialogs has loaded all of
  // them. The dialogs are released before the window goes.
  for (auto& page : g.dlg.pages) page->release();
  g.dlg.main->release();
  window.reset();
  // A frame source is freed only while its loaded flag is set.
  if (g.state.avsloaded && r.avsfree) r.avsfree(g);
  if (g.state.mpgloaded && r.mpgfree) r.mpgfree(g);
  return code;
}

}  // namespace ostrel
