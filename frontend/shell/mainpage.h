// The Main page (page 103): the bitrate mode with its three edits, the frame range, profile,
// display aspect, DC precision, the encoder switches, the reset and preset buttons and the three
// information buttons.
//
// Most controls only explain the choice on the info line and enable or disable the controls that
// depend on it; the choice itself stays in the control, where the settings-file writer and the
// settings list read it.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The page's callback for its buttons, radio buttons, check boxes and the automatic-GOP up-down
// (1101-1106, 1120, 1121, 1125, 1130-1137, 1140-1143, 1150-1153, 1155-1157); other ids do nothing.
void mainpage(guirun& g, dialog& d, int id, dlgevent ev);

// An edit of the file length (1122), the average and maximum bitrate (1123, 1124) or the frame
// range (1126, 1127) lost the focus: the value is read, kept consistent with its partners and
// written back, and the displays that depend on it are refreshed. A text that holds no integer
// keeps the value it was meant for.
void maineditlost(guirun& g, dialog& d, int id, dlgevent ev);

// One of the same five edits got the focus: the info line's control is emptied, so that an old
// message does not stand beside the value being typed.
void maineditgot(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
