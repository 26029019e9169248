// The file buttons of the Main, Matrix, Preview/Chapters and Preview/PanScan pages: each chooses a
// file in the platform's file dialog and stores, opens, reads or writes it. The input button also
// checks and opens the input; the settings-file buttons load or save the front-end's settings.
#pragma once

#include <optional>
#include <string>

#include "frontend/shell/guistate.h"
#include "platform/dialog.h"

namespace ostrel {

// A button's file dialog: open or save, its filter, title and default extension.
struct filechoice {
  int id;
  bool save;
  const char* filter;    // the description, padded so that its '(' stands in column 14
  const char* patterns;  // separated by ';'
  const char* title;
  const char* defext;    // as the dialog is given it; at most its first three characters are used
};

// The dialog of a button; nullptr for an id that shows none.
const filechoice* filechoicefor(int id);

// The default-extension rule: a chosen name whose last path part has no '.' gets '.' and the
// first three characters of `defext`; any other name stays as it is.
std::string withdefext(const std::string& name, std::string_view defext);

// Shows the button's dialog, starting in `folder` (empty: the dialog's own choice), and returns
// the chosen name completed by the default-extension rule; nothing when the user cancelled. A
// save dialog over an existing file asks first, and "No" counts as a cancel.
std::optional<std::string> choosefile(guirun& g, const filechoice& c, const std::string& folder);

// The callback of the file buttons 1110-1116 (page 103), 1504-1506 (page 107), 1612-1613
// (page 108) and 1816-1817 (page 110); it acts on the control id alone.
void filebuttons(guirun& g, dialog& d, int id, dlgevent ev);

// The settings-load flow of buttons 1113 (mode 2, `userini`) and 1115 (mode 1, `defini`): the
// control defaults, the file, the input it names opened, the pages refreshed.
void loadsettings(guirun& g, int mode);

}  // namespace ostrel
