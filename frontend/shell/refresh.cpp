#include "frontend/shell/refresh.h"

#include <cmath>
#include <initializer_list>

#include "common/edits.h"
#include "common/text.h"
#include "framesource/framesrc.h"
#include "frontend/preview/image.h"
#include "frontend/preview/navigate.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/videoinfo.h"

namespace ostrel {

namespace {

void enable(dialog* d, std::initializer_list<int> ids, bool on = true) {
  for (int id : ids)
    if (d) d->setenabled(id, on);
}

void check(dialog* d, int id, bool on = true) {
  if (d) d->setchecked(id, on);
}

bool checked(const dialog* d, int id) { return d && d->checked(id); }

// Sorts a list (the sort-only edit) and fills its list box in list order; an empty list only
// empties the box.
template <class Sort, class Item>
void filllist(dialog* d, int id, int count, Sort sort, Item item) {
  if (count > 0) sort();
  if (!d) return;
  d->clearitems(id);
  for (int k = 0; k < count; ++k) d->additem(id, item(std::size_t(k)));
}

}  // namespace

std::string chapteritem(int frame) { return std::string(rtrim(fmti(frame, 8))); }

std::string zoneitem(int frame, float factor) {
  return std::string(rtrim(fmti(frame, 8) + " | " + fmtf(factor, 3, 1)));
}

std::string panscanitem(int frame, int offset) {
  return std::string(rtrim(fmti(frame, 8) + " | " + fmti(offset, 5)));
}

void refreshdlg(guirun& g) {
  guistate& s = g.state;
  guivideo& v = g.video;
  const keyseen& seen = g.seen;
  dialog* main = g.dlg.page(103);
  dialog* s1 = g.dlg.page(104);
  dialog* s2 = g.dlg.page(105);
  dialog* s3 = g.dlg.page(106);
  dialog* pan = g.dlg.page(110);

  // The file buttons' captions; a button whose key was not seen keeps its text.
  if (main) {
    if (seen[guikey::infile]) {
      main->settext(1110, "input: " + shortpath(g.paths.inname));
      main->setenabled(1111, true);
    }
    if (seen[guikey::outfile]) {
      main->setenabled(1111, true);
      main->settext(1111, "output: " + shortpath(g.paths.outname));
    }
  }
  if (g.dlg.main) {
    g.dlg.main->setenabled(ctl_encode, g.flags.inputopen && g.flags.outputset && !(s.isavs && !s.avsloaded));
  }
  if (main && seen[guikey::infile]) main->setenabled(1112, true);
  if (main && seen[guikey::logfile]) {
    main->setenabled(1112, true);
    main->settext(1112, "log: " + shortpath(g.paths.logname));
  }

  // The preview lists, sorted, in their list boxes.
  filllist(g.dlg.page(108), 1604, g.chapters.count, [&] { editchapters(g, 0, true); },
           [&](std::size_t k) { return chapteritem(g.chapters.frame[k]); });
  filllist(g.dlg.page(109), 1702, g.zones.count, [&] { editzones(g, 0, true); },
           [&](std::size_t k) { return zoneitem(g.zones.frame[k], g.zones.factor[k]); });
  filllist(pan, 1821, g.panscan.count, [&] { editpanscan(g, 0, true); },
           [&](std::size_t k) { return panscanitem(g.panscan.frame[k], g.panscan.offset[k]); });

  // The Main page's bitrate and frame-range controls.
  if (g.flags.inputopen) {
    if (checked(s1, 1211)) {
      enable(s1, {1212, 1214});
      enable(main, {1120, 1121, 1122, 1123}, false);
      enable(main, {1124}, checked(s1, 1214));
    } else {
      enable(main, {1120});
      check(main, 1120);
      enable(main, {1121});
      enable(main, {1122}, false);
      enable(main, {1123, 1124});
    }
    enable(main, {1126, 1127});
  } else {
    enable(main, {1120, 1121, 1122, 1123, 1124, 1126, 1127}, false);
  }

  // 4:3 pan-scan only for the DVD sizes; the display size of the pan-scan section follows them.
  const bool dvdsize = (v.width == 720 || v.width == 704) && (v.height == 576 || v.height == 480);
  enable(main, {1137}, dvdsize);
  if (!dvdsize) s.panscanon = false;
  if (pan) {
    if (v.width == 720 || v.width == 704) {
      v.pswidth = v.width == 720 ? 540 : 528;
      pan->settext(1814, std::to_string(v.pswidth));
    }
    if (v.height == 576 || v.height == 480) {
      v.psheight = v.height;
      pan->settext(1815, std::to_string(v.psheight));
    }
    pan->settext(1812, "0");
    pan->settext(1813, "0");
  }
  if (s.panscanon) check(main, 1137);

  // Pulldown only for film rate.
  if (std::fabs(s.fps - 23.976f) > 0.01f) {
    check(main, 1151, false);
    enable(main, {1151}, false);
  } else {
    enable(main, {1151});
  }

  if (v.colorspace == 1) {
    enable(s3, {1431}, false);
    check(s3, 1430);
  } else if (v.colorspace == 2) {
    enable(s3, {1431});
  }

  // One-pass VBR takes an average bitrate, never a constant quantiser.
  if (checked(main, 1157)) {
    enable(s1, {1211}, false);
    enable(main, {1120});
    check(main, 1120);
    enable(main, {1121});
    enable(main, {1122}, false);
    enable(main, {1123, 1124});
    enable(s2, {1306});
  } else {
    enable(s1, {1211});
  }

  // Interlace: pulldown makes the source progressive; otherwise the settings file's keys choose.
  if (checked(main, 1151)) {
    check(s1, 1202);
    enable(s1, {1201, 1202, 1203, 1204}, false);
  } else {
    enable(s1, {1201, 1202, 1203, 1204, 1205, 1206});
    if (seen[guikey::progressive]) {
      check(s1, 1202);
    } else if (seen[guikey::interlaced]) {
      check(s1, 1203);
      check(s1, 1205);
    } else if (seen[guikey::dvsource]) {
      check(s1, 1204);
      check(s1, 1206);
    } else {
      check(s1, 1201);
    }
    if (!seen[guikey::progressive]) {
      if (seen[guikey::tff]) check(s1, 1205);
      if (seen[guikey::bff]) check(s1, 1206);
    }
  }

  rebuildperframe(g, s.nframes);
  showvideoinfo(g);
  showfilesize(g);
  showllsize(g);
  s.chapsel = 1;
  v.curframe = 0;

  // The first frame into the preview image; the pages paint it when they are shown.
  g.frame.shown = currentclip(g);
  g.bmp.frame = -1;  // the image holds nothing of this input until its first frame is rendered
  if (const int status = s.isd2v || s.isavs ? fetchframe(g, 0) : -1; picturefetched(status)) {
    renderframe(g, 0, g.frame.cury.data(), g.frame.curu.data(), g.frame.curv.data(), false);
    // A preview page on screen (after a list import or export there) shows that frame at once,
    // and a damaged one is named on the info line.
    bool painted = false;
    for (int id : {108, 109, 110}) {
      if (dialog* d = g.dlg.page(id); d && d->visible()) {
        paintpreview(g, *d);
        painted = true;
      }
    }
    if (painted && status == mpgdamaged) noteinfo(g, damagedinfo(g, 0));
  }
  // Every preview page's frame edit and slider show the current frame, which is the first now.
  for (int id : {108, 109, 110}) {
    if (dialog* d = g.dlg.page(id)) {
      d->settext(id == 110 ? 1811 : 1603, "0");
      d->setint(1611, 0);
    }
  }
}

}  // namespace ostrel
