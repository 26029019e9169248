#include "frontend/preview/zonespage.h"

#include <cmath>
#include <string>

#include "common/listread.h"
#include "common/text.h"
#include "framesource/framesrc.h"
#include "frontend/preview/listboxes.h"
#include "frontend/preview/navigate.h"
#include "frontend/shell/infoline.h"

namespace ostrel {

namespace {

constexpr int ctl_frame = 1603;
constexpr int ctl_list = 1702;
constexpr int ctl_factor = 1711;

// Sets a zone at the typed frame with the typed factor; a zone that starts there takes the new
// factor.
void setzone(guirun& g, const dialog& d) {
  float typed = 0.0f;
  if (listread(d.gettext(ctl_factor).substr(0, 20), {&typed}) != liststat::ok) {
    // Without a number there is no factor to set.
    infomsg(g, " zone factor is no number, zone not set", false);
    return;
  }
  zonelist& z = g.zones;
  z.factor[static_cast<std::size_t>(z.count)] = zonefactor(typed);
  int32_t frame = g.state.zonesel;
  if (listread(d.gettext(ctl_frame).substr(0, 20), {&frame}) == liststat::ok) g.state.zonesel = frame;
  editzones(g, g.state.zonesel, false);
  fillzonebox(g);
  infomsg(g, " zone added to list", false);
}

void removezone(guirun& g, const dialog& d) {
  if (removeselected(g, d, ctl_list, g.state.zonesel, editzones, fillzonebox,
                     " remove zone pressed but no zone was selected, ignored")) {
    infomsg(g, " zone removed from list", false);
  }
}

// Saves the current frame, rendered as the preview shows it, as a BMP file in the program folder;
// a damaged frame as the decoder gave it, which the info line then says. A frame the input cannot
// deliver is not saved, and the info line says why.
void snapshot(guirun& g) {
  const int frame = g.video.curframe;
  const int status = fetchframe(g, frame);
  if (!picturefetched(status)) {
    infomsg(g, " bitmap creation failed, " + unreadinfo(g, frame), false);
    return;
  }
  std::string why;
  if (renderframe(g, frame, g.frame.cury.data(), g.frame.curu.data(), g.frame.curv.data(), true, &why)) {
    infomsg(g, " bitmap created:   " + std::string(rtrim(g.bmp.bmppath)), false);
    if (status == mpgdamaged) infomsg(g, ", " + damagedinfo(g, frame), true);
  } else {
    infomsg(g, " " + why, false);
  }
}

}  // namespace

float zonefactor(float typed) {
  float f = static_cast<float>(std::lround(10.0f * typed)) / 10.0f;
  if (f >= 5.0f) f = 5.0f;
  if (f <= 0.2f) f = 0.2f;
  return f;
}

void zonepage(guirun& g, dialog& d, int id, dlgevent) {
  switch (id) {
    case ctl_factor:
      clearinfo(g);  // the factor is read when a zone is set
      break;
    case 1712:
      setzone(g, d);
      break;
    case 1713:
      removezone(g, d);
      break;
    case 1714:
      clearzones(g);
      infomsg(g, " zone list cleared", false);
      break;
    case 1715:
      snapshot(g);
      break;
    default:
      // The frame edit, the steps, the slider and a chosen zone move the preview.
      previewnav(g, d, id);
      break;
  }
}

}  // namespace ostrel
