#include "frontend/preview/panscanpage.h"

#include <algorithm>
#include <string>

#include "common/edits.h"
#include "common/listread.h"
#include "framesource/framesrc.h"
#include "frontend/preview/listboxes.h"
#include "frontend/preview/navigate.h"
#include "frontend/shell/infoline.h"

namespace ostrel {

namespace {

constexpr int ctl_frame = 1811;
constexpr int ctl_offset = 1812;
constexpr int ctl_list = 1821;
constexpr int addbound = 1440;  // the add's own bound, at both widths
constexpr int step = 16;

bool readint(const dialog& d, int id, int32_t& v) {
  return listread(d.gettext(id).substr(0, 20), {&v}) == liststat::ok;
}

void writeint(dialog& d, int id, int v) { d.settext(id, adjustl(fmti(v, 8))); }

// The offset in force at the current frame, for the preview's window; frames beyond the table
// have none.
void setperframe(guirun& g, int v) {
  const int f = g.video.curframe;
  if (f >= 0 && f < panscanlist::tableframes) g.panscan.perframe[static_cast<std::size_t>(f)] = static_cast<int16_t>(v);
}

// Fetches and shows the current frame on the page; returns the fetch's status (a frame that
// cannot be fetched is not shown).
int reshow(guirun& g, dialog& d) {
  const int frame = g.video.curframe;
  const int status = fetchframe(g, frame);
  if (!picturefetched(status)) return status;
  if (renderframe(g, frame, g.frame.cury.data(), g.frame.curu.data(), g.frame.curv.data(), false)) paintpreview(g, d);
  return status;
}

// After a change of the window: the frame is shown again, and the info line is emptied or says
// that the frame is damaged.
void reshownote(guirun& g, dialog& d) {
  const int status = reshow(g, d);
  if (picturefetched(status)) fetchnote(g, g.video.curframe, status);
}

// After a change of the list: the frame is shown again, and the change's own message is followed by
// why the frame shown is damaged.
void reshowlist(guirun& g, dialog& d, const char* message) {
  const int status = reshow(g, d);
  infomsg(g, message, false);
  if (status == mpgdamaged) infomsg(g, ", " + damagedinfo(g, g.video.curframe), true);
}

// The arrows: 16 up or down, up to the bound; at a width without a bound they do nothing.
void arrow(guirun& g, dialog& d, bool up) {
  int32_t v = g.video.psoffset;
  readint(d, ctl_offset, v);
  const int b = psoffsetbound(g.video.width);
  if (b > 0) {
    if (up && v < b) {
      v = std::min(v + step, b);
      setperframe(g, v);
    } else if (!up && v > -b) {
      v = std::max(v - step, -b);
      setperframe(g, v);
    }
  }
  writeint(d, ctl_offset, v);
  reshownote(g, d);
}

void addposition(guirun& g, dialog& d) {
  int32_t v = g.video.psoffset;
  readint(d, ctl_offset, v);
  panscanlist& p = g.panscan;
  p.offset[static_cast<std::size_t>(p.count)] = std::clamp(v, -addbound, addbound);
  int32_t frame = g.state.pssel;
  if (readint(d, ctl_frame, frame)) g.state.pssel = frame;
  editpanscan(g, g.state.pssel, false);
  fillpanscanbox(g);
  reshowlist(g, d, " panscan position added to list");
}

void removeposition(guirun& g, dialog& d) {
  if (!removeselected(g, d, ctl_list, g.state.pssel, editpanscan, fillpanscanbox,
                      " remove position pressed but no position was selected, ignored")) {
    return;
  }
  int32_t frame = g.video.curframe;
  if (readint(d, ctl_frame, frame)) g.video.curframe = frame;
  reshowlist(g, d, " panscan position removed from list");
}

}  // namespace

int psoffsetbound(int width) { return width == 720 ? 1440 : width == 704 ? 1312 : 0; }

void panscanpage(guirun& g, dialog& d, int id, dlgevent) {
  switch (id) {
    case 1818:
      clearpanscan(g);
      reshowlist(g, d, " panscan list cleared");
      break;
    case 1819:
      addposition(g, d);
      break;
    case 1820:
      removeposition(g, d);
      break;
    case 1822:
    case 1823:
      arrow(g, d, id == 1823);
      break;
    case 1813:
    case 1814:
    case 1815:
    case 1824:
    case 1825:
      break;  // the vertical offset and the window's size are not the user's
    default:
      // The frame edit, the steps, the slider and a chosen position move the preview.
      previewnav(g, d, id);
      break;
  }
}

void psoffsetgot(guirun& g, dialog& d, int id, dlgevent) {
  if (id != ctl_offset) return;
  int32_t v = g.video.psoffset;
  if (readint(d, ctl_offset, v)) g.video.psoffset = v;
}

void psoffsetlost(guirun& g, dialog& d, int id, dlgevent) {
  if (id != ctl_offset) return;
  int32_t v = g.video.psoffset;
  readint(d, ctl_offset, v);
  if (const int b = psoffsetbound(g.video.width); b > 0) v = std::clamp(v, -b, b);
  writeint(d, ctl_offset, v);
  setperframe(g, v);
  reshownote(g, d);
}

}  // namespace ostrel
