#include "frontend/preview/navigate.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/listread.h"
#include "framesource/framesrc.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "kernels/frameops.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

constexpr std::array<int, 3> previewpages = {108, 109, 110};
constexpr int ctl_slider = 1611;

// Nearest integer, halves away from zero.
int nint(float x) { return static_cast<int>(x >= 0.0f ? x + 0.5f : x - 0.5f); }

int frameedit(int page) { return page == 110 ? 1811 : 1603; }

int listbox(int page) { return page == 108 ? 1604 : page == 109 ? 1702 : 1821; }

// The frame of entry `i` (from 0) of the page's list.
int listframe(const guirun& g, int page, int i) {
  const std::vector<int32_t>& frames =
      page == 108 ? g.chapters.frame : page == 109 ? g.zones.frame : g.panscan.frame;
  return frames[std::size_t(i)];
}

int listcount(const guirun& g, int page) {
  return page == 108 ? g.chapters.count : page == 109 ? g.zones.count : g.panscan.count;
}

void setnumber(dialog* d, int id, int v) {
  if (d) d->settext(id, std::to_string(v));
}

void setsliders(guirun& g, int pos, int except = 0) {
  for (int p : previewpages) {
    if (p != except) {
      if (dialog* d = g.dlg.page(p)) d->setint(ctl_slider, pos);
    }
  }
}

// Shows the fetched frame on one page.
void showon(guirun& g, int frame, dialog& page) {
  guiframe& f = g.frame;
  renderframe(g, frame, f.cury.data(), f.curu.data(), f.curv.data(), false);
  paintpreview(g, page);
}

}  // namespace

void guiframe::allocate() {
  if (!cury.empty()) return;
  cury.resize(lumabytes);
  packed.resize(2 * lumabytes);
  curu.resize(lumabytes / 4);
  curv.resize(lumabytes / 4);
}

int stepframe(int cur, int step, int n) {
  int v = cur + step;
  if (step < 0 && v < 0) v = 0;
  return std::min(v, n - 1);
}

int typedframe(std::string_view text, int cur, int n) {
  int32_t v = cur;
  if (listread(text.substr(0, 20), {&v}) != liststat::ok) v = cur;
  v = std::max(v, 0);
  return std::min(v, n - 1);
}

int sliderframe(int pos, int n, int r) {
  if (r <= 0) return 0;
  return std::max(nint(static_cast<float>(pos) / static_cast<float>(r) * static_cast<float>(n - 1)), 0);
}

int sliderpos(int frame, int n, int r) {
  if (n <= 0) return 0;
  return nint(static_cast<float>(r) * static_cast<float>(frame) / static_cast<float>(n));
}

clipstamp currentclip(const guirun& g) {
  const guivideo& v = g.video;
  return {g.state.isavs, g.state.isd2v, g.paths.inname, v.width, v.height, g.state.nframes, v.colorspace};
}

int fetchframe(guirun& g, int frame) {
  const guivideo& v = g.video;
  if (v.width < 2 || v.height < 2 || v.width > previewmaxw || v.height > previewmaxh || frame < 0) return -1;
  guiframe& f = g.frame;
  f.allocate();
  if (g.state.isd2v) {
    const int status = mpggetframe(frame, f.cury.data(), f.curu.data(), f.curv.data());
    return status == mpgsound || status == mpgdamaged ? status : mpgnothing;
  }
  if (!g.state.isavs) return -1;
  if (v.colorspace == 1) {
    return avsgetframe(frame, v.width, v.width / 2, f.cury.data(), f.curu.data(), f.curv.data(), v.height);
  }
  if (v.colorspace != 2) return -1;
  const int status = avsgetpacked(frame, 2 * v.width * v.height, f.packed.data());
  if (!picturefetched(status)) return status;
  // The conversion takes its size from the kernels' settings.
  if (simdconf().lumawidth != v.width || simdconf().lumaheight != v.height) setframesize(v.width, v.height);
  // The vector forms take eight pixels at a time; other widths go through the plain form.
  if (v.width % 8 == 0) {
    yuy2to420(f.packed.data(), f.cury.data(), f.curu.data(), f.curv.data());
  } else {
    frameops_table(0).yuy2to420(f.packed.data(), f.cury.data(), f.curu.data(), f.curv.data());
  }
  return status;
}

bool picturefetched(int status) { return status == 0 || status == mpgdamaged; }

std::string damagednote(int frame, std::string_view reason) {
  // The decoder's reasons say this themselves (through a script after the source's name).
  const std::string head = "frame " + std::to_string(frame) + " is damaged";
  if (reason.find(head) != std::string_view::npos) return std::string(reason);
  return reason.empty() ? head : head + ": " + std::string(reason);
}

std::string damagedinfo(const guirun& g, int frame) {
  return damagednote(frame, g.state.isd2v ? mpgerror() : avserror());
}

void fetchnote(guirun& g, int frame, int status) {
  if (status == mpgdamaged) {
    infomsg(g, " " + damagedinfo(g, frame), false);
  } else {
    clearinfo(g);
  }
}

std::string unreadnote(int frame, int stays) {
  std::string note = "can't read frame " + std::to_string(frame) + " of the input";
  if (stays >= 0) note += ", the preview stays at frame " + std::to_string(stays);
  return note;
}

std::string unreadinfo(const guirun& g, int frame) {
  const std::string why = g.state.isd2v ? mpgerror() : g.state.isavs ? avserror() : std::string();
  return unreadnote(frame, -1) + (why.empty() ? "" : ": " + why);
}

void noteinfo(guirun& g, const std::string& note) {
  const bool shown = g.dlg.main && !g.dlg.main->gettext(ctl_infoline).empty();
  infomsg(g, (shown ? ", " : " ") + note, shown);
}

bool previewnav(guirun& g, dialog& page, int id) {
  const int pid = page.layout().id;
  if (pid < 108 || pid > 110) return false;
  const int edit = frameedit(pid), list = listbox(pid);
  const bool stepbutton = id >= 1605 && id <= 1610;
  if (!stepbutton && id != edit && id != ctl_slider && id != list) return false;

  const int n = g.state.nframes, r = g.video.sliderrange, cur = g.video.curframe;
  if (n < 1) return true;
  int v = cur;
  int sel = -1;
  if (stepbutton) {
    // 1605/1606 one frame, 1607/1608 ten, 1609/1610 a hundred; the odd ids go back.
    const int k = (id - 1605) / 2;
    const int size = k == 0 ? 1 : k == 1 ? g.video.step10 : g.video.step100;
    v = stepframe(cur, (id - 1605) % 2 == 0 ? -size : size, n);
  } else if (id == edit) {
    v = typedframe(page.gettext(edit), cur, n);
  } else if (id == ctl_slider) {
    v = sliderframe(page.getint(ctl_slider), n, r);
  } else {
    sel = page.getint(list) - 1;
    if (sel < 0 || sel >= listcount(g, pid)) return true;
    v = std::max(listframe(g, pid, sel), 0);
  }

  // The frame is fetched before anything changes, so that a frame the input cannot deliver leaves
  // the page as it was.
  const int status = fetchframe(g, v);
  if (!picturefetched(status)) {
    infomsg(g, " " + unreadnote(v, cur), false);
    if (id == edit) setnumber(&page, edit, cur);
    if (id == ctl_slider) page.setint(ctl_slider, sliderpos(cur, n, r));
    return true;
  }

  g.video.curframe = v;
  const int pos = sliderpos(v, n, r);
  dialog* pan = g.dlg.page(110);
  if (stepbutton) {
    showon(g, v, page);
    setnumber(&page, edit, v);
    setsliders(g, pos);
    if (pid == 110) setnumber(pan, 1812, offsetinforce(g.panscan, v));
  } else if (id == edit) {
    setnumber(&page, edit, v);
    showon(g, v, page);
    setsliders(g, pos);
  } else if (id == ctl_slider) {
    setsliders(g, page.getint(ctl_slider), pid);
    setnumber(&page, edit, v);
    if (pid == 110) setnumber(pan, 1812, offsetinforce(g.panscan, v));
    showon(g, v, page);
  } else {
    if (pid == 108) setnumber(&page, 1603, v);
    showon(g, v, page);
    setsliders(g, pos);
    for (int p : previewpages) setnumber(g.dlg.page(p), frameedit(p), v);
    if (pid == 110) setnumber(pan, 1812, g.panscan.offset[std::size_t(sel)]);
  }
  fetchnote(g, v, status);
  return true;
}

void showframe(guirun& g) {
  const int n = g.state.nframes;
  if (!g.flags.inputopen || n < 1) return;
  if ((g.state.isavs && !g.state.avsloaded) || (g.state.isd2v && !g.state.mpgloaded)) return;
  if (currentclip(g) != g.frame.shown) return;
  int& cur = g.video.curframe;
  cur = std::clamp(cur, 0, n - 1);
  const int status = fetchframe(g, cur);
  if (picturefetched(status)) {
    renderframe(g, cur, g.frame.cury.data(), g.frame.curu.data(), g.frame.curv.data(), false);
  } else if (const int shown = g.bmp.frame.load(); shown != cur) {
    // The picture of the last render stays: the pages name its frame, never the frame that could
    // not be read, and the info line says why. Without a picture of this input nothing is drawn.
    noteinfo(g, unreadnote(cur, shown));
    if (shown < 0) {
      setsliders(g, sliderpos(cur, n, g.video.sliderrange));
      return;
    }
    cur = shown;
    for (int p : previewpages) setnumber(g.dlg.page(p), frameedit(p), cur);
  }
  for (int p : previewpages) {
    if (dialog* d = g.dlg.page(p)) paintpreview(g, *d);
  }
  setsliders(g, sliderpos(cur, n, g.video.sliderrange));
  // The tab change that armed the refresh emptied the line (or said why the page is idle); a
  // damaged frame adds why, unless a navigation by keys since has said it already.
  if (status == mpgdamaged) {
    const std::string note = damagedinfo(g, cur);
    if (infoshown(g).find(note) == std::string::npos) noteinfo(g, note);
  }
}

}  // namespace ostrel
