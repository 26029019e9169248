/*
 * Drives the front-end's dialogs headlessly for the page tests. The constructor loads the dialogs,
 * gives them starting values, points the shared state at this object's routines, shows the main
 * dialog and every page, attaches the callbacks and applies the defaults. open then writes an
 * input's figures into the shared state as an opener would and applies the defaults again. play
 * feeds the scripted user events and pumps the queue after each one. check reads a control, the
 * info line or a state field back, and runcase ties all of these together for one table case.
 */
#include "tests/frontend/pagescript.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/videoinfo.h"
#include "resources/resources.h"

namespace ostrel::testing {

pagerun::pagerun(int nproc) {
  EXPECT_TRUE(loaddialogs(*g, pavluneresources()));
  startvalues(*g);
  g->video.nproc = nproc;
  routines = shellroutines();
  // The shared state keeps the address of this object's own routines member, so the member is
  // filled first and the pagerun must outlive any use of g.
  g->routines = &routines;
  g->dlg.main->showmodeless(g->queue, 0);
  for (auto& p : g->dlg.pages) p->showmodeless(g->queue, 0);
  attachcallbacks(*g, routines);
  setdefaults(*g);
  // Drains what the showing and the defaults posted, so a test starts on settled controls.
  pump();
}

void pagerun::open(const video& v) {
  guistate& s = g->state;
  g->video.width = v.width;
  g->video.height = v.height;
  // For 720x480 this gives ysize 345600 and csize 86400, a quarter of it.
  g->video.ysize = v.width * v.height;
  g->video.csize = g->video.ysize / 4;
  g->video.colorspace = 1;
  s.fps = v.fps;
  s.nframes = v.frames;
  // For 300 frames at 25 fps this is 12.0; an fps of 0 gives 0 and avoids the division.
  s.duration = v.fps > 0 ? static_cast<float>(v.frames) / v.fps : 0.0f;
  s.startframe = 0;
  s.endframe = v.frames - 1;
  s.encframes = v.frames;
  s.isavs = v.avs;
  // isd2v is always the opposite of isavs.
  s.isd2v = !v.avs;
  g->flags.inputopen = true;
  g->seen[1] = true;
  // The defaults are applied again after the input's figures are in place, so they can take those
  // figures into account.
  setdefaults(*g);
  showvideoinfo(*g);
  showfilesize(*g);
  pump();
}

void pagerun::pump() {
  message m;
  while (g->queue.pending() > 0 && g->queue.get(m)) {
    // The main dialog sees each message first; one it filters goes to no page, otherwise the pages
    // are tried in order until one takes it.
    if (g->dlg.main->filter(m)) continue;
    for (auto& p : g->dlg.pages) {
      if (p->filter(m)) break;
    }
  }
}

void pagerun::play(const std::vector<act>& script) {
  for (const act& a : script) {
    dialog& d = page(a.page);
    switch (a.k) {
      case act::click: d.userclick(a.id); break;
      case act::type: d.usertype(a.id, a.text); break;
      // The queue is pumped between focus in, typing and focus out, so each event's callbacks run
      // before the next event arrives.
      case act::enter:
        d.userfocus(a.id, dlgevent::gotfocus);
        pump();
        d.usertype(a.id, a.text);
        pump();
        d.userfocus(a.id, dlgevent::lostfocus);
        break;
      case act::step: d.userstep(a.id, a.value); break;
      case act::pick: {
        const std::vector<std::string> items = d.items(a.id);
        const auto at = std::find(items.begin(), items.end(), a.text);
        EXPECT_NE(at, items.end()) << a.text;
        // userselect takes a 1-based position, so the third entry of the list is selected as 3.
        d.userselect(a.id, static_cast<int>(at - items.begin()) + 1);
        break;
      }
      case act::got: d.userfocus(a.id, dlgevent::gotfocus); break;
      case act::lost: d.userfocus(a.id, dlgevent::lostfocus); break;
    }
    pump();
  }
}

// Trailing blanks are trimmed, so expected texts are written without padding.
std::string pagerun::text(int pg, int id) { return std::string(rtrim(page(pg).gettext(id))); }

std::string pagerun::info() {
  std::string t = g->dlg.main->gettext(ctl_infoline);
  std::replace(t.begin(), t.end(), '\n', ' ');
  return t;
}

void check(pagerun& r, const want& w, const char* name) {
  SCOPED_TRACE(name);
  switch (w.k) {
    case want::text: EXPECT_EQ(r.text(w.page, w.id), w.s) << w.page << " " << w.id; break;
    case want::on: EXPECT_TRUE(r.page(w.page).checked(w.id)) << w.page << " " << w.id; break;
    case want::off: EXPECT_FALSE(r.page(w.page).checked(w.id)) << w.page << " " << w.id; break;
    case want::enabled: EXPECT_TRUE(r.page(w.page).enabled(w.id)) << w.page << " " << w.id; break;
    case want::disabled: EXPECT_FALSE(r.page(w.page).enabled(w.id)) << w.page << " " << w.id; break;
    case want::info: EXPECT_EQ(r.info(), w.s); break;
    // The member pointer picks which int field of the state is compared.
    case want::value: EXPECT_EQ(r.g->state.*w.field, w.v); break;
  }
}

void runcase(const pagecase& c) {
  pagerun r;
  // A frame count of 0 means the case has no input, and open is skipped.
  if (c.input.frames > 0) r.open(c.input);
  r.play(c.script);
  for (const want& w : c.wants) check(r, w, c.name);
}

}  // namespace ostrel::testing
