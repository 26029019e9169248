/*
 * Fills the preview pages' list boxes from the chapter, zone and pan-scan lists through one shared
 * helper, and serves a page's remove button by reading the selection, deleting that entry through
 * the list's edit function and refilling the box.
 */
#include "frontend/preview/listboxes.h"

#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/refresh.h"

namespace ostrel {

namespace {

// Empties a list box and adds `item(k)` for k = 0 .. n - 1.
template <class F>
void fillbox(guirun& g, int page, int id, int n, F item) {
  // A page that is not open gives null, and then the box is left as it is.
  dialog* d = g.dlg.page(page);
  if (!d) return;
  d->clearitems(id);
  for (int k = 0; k < n; ++k) d->additem(id, item(static_cast<std::size_t>(k)));
}

}  // namespace

void fillchapterbox(guirun& g) {
  const chaplist& c = g.chapters;
  fillbox(g, 108, 1604, c.count, [&](std::size_t k) { return chapteritem(c.frame[k]); });
}

void fillzonebox(guirun& g) {
  const zonelist& z = g.zones;
  fillbox(g, 109, 1702, z.count, [&](std::size_t k) { return zoneitem(z.frame[k], z.factor[k]); });
}

void fillpanscanbox(guirun& g) {
  const panscanlist& p = g.panscan;
  fillbox(g, 110, 1821, p.count, [&](std::size_t k) { return panscanitem(p.frame[k], p.offset[k]); });
}

bool removeselected(guirun& g, const dialog& d, int listid, int& sel, int (*edit)(guirun&, int, bool),
                    void (*fill)(guirun&), std::string_view refusal) {
  sel = d.getint(listid);  // from 1; 0 none
  if (sel < 1) {
    infomsg(g, refusal, false);
    return false;
  }
  // The negated number asks the edit function to delete entry sel, counted from 1.
  edit(g, -sel, false);
  fill(g);
  return true;
}

}  // namespace ostrel
