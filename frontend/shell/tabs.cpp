#include "frontend/shell/tabs.h"

#include <initializer_list>

#include "common/edits.h"
#include "common/listread.h"
#include "frontend/preview/listboxes.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/showini.h"

namespace ostrel {

namespace {

constexpr int chaptertabno = 6;

void enable(dialog& d, std::initializer_list<int> ids, bool on) {
  for (int id : ids) d.setenabled(id, on);
}

std::string framenumber(int frame) { return adjustl(fmti(frame, 8)); }

// The Matrix page: a luminance gain above 0 (edit 1321 of page 105) rules out the adaptive
// matrix (check box 1507).
void matrixtab(guirun& g) {
  dialog* m = g.dlg.page(107);
  dialog* s2 = g.dlg.page(105);
  if (!m || !s2) return;
  int32_t gain = 0;
  readsint(s2->gettext(1321), gain);
  if (gain > 0) {
    m->setenabled(1507, false);
    m->setchecked(1507, false);
    infomsg(g, " luminance gain active, adaptive matrix disabled", false);
  } else {
    m->setenabled(1507, true);
  }
}

// A preview page: its controls follow whether it is usable; when it is, the frame edit shows the
// current frame and the list box the list, or an empty list is cleared with its list box.
struct previewctls {
  std::initializer_list<int> first;  // enabled before the frame edit is written
  int frameedit;
  std::initializer_list<int> then;   // enabled after it
};

void previewtab(guirun& g, dialog& d, const previewctls& c, bool usable, int count, void (*clear)(guirun&),
                void (*fill)(guirun&)) {
  enable(d, c.first, usable);
  if (usable) d.settext(c.frameedit, framenumber(g.video.curframe));
  enable(d, c.then, usable);
  if (!usable) return;
  if (count == 0) {
    clear(g);
  } else {
    fill(g);
  }
}

void chaptertab(guirun& g, dialog& d, bool usable) {
  previewtab(g, d, {{1606, 1608, 1610, 1605, 1607, 1609, 1601, 1602, 1615, 1616, 1617, 1603}, 1603,
                    {1614, 1612, 1613, 1611, 1604}},
             usable, g.chapters.count, clearchapters, fillchapterbox);
}

void zonetab(guirun& g, dialog& d, bool usable) {
  previewtab(g, d, {{1715, 1711, 1712, 1713, 1714, 1606, 1608, 1610, 1605, 1607, 1609, 1603}, 1603, {1611}},
             usable, g.zones.count, clearzones, fillzonebox);
}

void panscantab(guirun& g, dialog& d, bool usable) {
  previewtab(g, d,
             {{1816, 1817, 1818, 1819, 1820, 1606, 1608, 1610, 1605, 1607, 1609, 1811, 1812, 1822, 1823}, 1811,
              {1611, 1821}},
             usable, g.panscan.count, clearpanscan, fillpanscanbox);
  if (usable) {
    clearinfo(g);
  } else {
    infomsg(g, " PanScan not activated", false);
  }
}

}  // namespace

void tabchange(guirun& g, dialog& d, int, dlgevent) {
  if (g.state.scanning) {
    d.setint(ctl_tabs, chaptertabno);
    infomsg(g, " can't change tab while scene change detection scan is running", false);
    return;
  }
  const int tab = d.getint(ctl_tabs);
  const std::vector<dialog*> pages = d.pages(ctl_tabs);
  if (tab < 1 || tab > static_cast<int>(pages.size()) || !pages[static_cast<std::size_t>(tab - 1)]) return;
  dialog& p = *pages[static_cast<std::size_t>(tab - 1)];
  // The focus leaves the page's edits when the tab bar takes it in the window, so their
  // lost-focus handling has run before this.
  const bool input = g.flags.inputopen && g.state.nframes > 0;
  switch (p.layout().id) {
    case 103:
      clearinfo(g);
      break;
    case 104:
    case 105:
    case 106:
      showini(g);
      clearinfo(g);
      break;
    case 107:
      clearinfo(g);
      matrixtab(g);
      break;
    case 108:
      chaptertab(g, p, input);
      clearinfo(g);
      g.state.deferpreview = true;
      break;
    case 109:
      zonetab(g, p, input);
      clearinfo(g);
      g.state.deferpreview = true;
      break;
    case 110: {
      const dialog* mainpage = g.dlg.page(103);
      panscantab(g, p, input && mainpage && mainpage->checked(1137));
      g.state.deferpreview = true;
      break;
    }
    default:
      break;
  }
}

}  // namespace ostrel
