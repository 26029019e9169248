#include "frontend/preview/chapterspage.h"

#include <algorithm>
#include <string>

#include "common/edits.h"
#include "common/listread.h"
#include "frontend/preview/listboxes.h"
#include "frontend/preview/navigate.h"
#include "frontend/preview/scan.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/videoinfo.h"

namespace ostrel {

namespace {

constexpr int ctl_frame = 1603;
constexpr int ctl_list = 1604;

// The frame edit's first item (of at most 20 characters) into the page's working value; an edit
// that holds no number keeps the value as it was.
void readframeedit(guirun& g, const dialog& d) {
  int32_t v = g.state.chapsel;
  if (listread(d.gettext(ctl_frame).substr(0, 20), {&v}) == liststat::ok) g.state.chapsel = v;
}

// The typed frame becomes the first (`start`) or the last frame of the encode; the other end
// moves along when the range would be empty.
void setrange(guirun& g, const dialog& d, bool start) {
  readframeedit(g, d);
  guistate& s = g.state;
  const int v = s.chapsel;
  if (start) {
    s.startframe = v;
    s.endframe = std::max(s.endframe, v);
  } else {
    s.endframe = v;
    s.startframe = std::min(s.startframe, v);
  }
  if (dialog* m = g.dlg.page(103)) m->settext(start ? 1126 : 1127, adjustl(fmti(v, 12)));
  s.encframes = s.endframe - s.startframe + 1;
  showvideoinfo(g);
  showfilesize(g);
  infomsg(g, start ? " current frame set as start frame" : " current frame set as end frame", false);
}

}  // namespace

void chapterpage(guirun& g, dialog& d, int id, dlgevent) {
  switch (id) {
    case 1601:
    case 1602:
      setrange(g, d, id == 1601);
      break;
    case 1615:
      readframeedit(g, d);
      editchapters(g, g.state.chapsel, false);
      fillchapterbox(g);
      infomsg(g, " chapter added to list", false);
      break;
    case 1616:
      if (removeselected(g, d, ctl_list, g.state.chapsel, editchapters, fillchapterbox,
                         " remove chapter pressed but no chapter was selected, ignored")) {
        infomsg(g, " chapter removed from list", false);
      }
      break;
    case 1614:
      clearchapters(g);
      infomsg(g, " chapter list cleared", false);
      break;
    case 1617:
      infomsg(g, " creating a chapter list based on scene changes", false);
      scdtoggle(g);
      break;
    default:
      // The frame edit, the steps, the slider and a chosen chapter move the preview.
      previewnav(g, d, id);
      break;
  }
}

}  // namespace ostrel
