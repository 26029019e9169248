// The folders of the intermediate files: the lossless file of the second pass and the two-pass
// database, chosen with the folder chooser from buttons 1427 and 1428 of the Settings 3 page.
#pragma once

#include <string>

#include "frontend/shell/guistate.h"

namespace ostrel {

// Asks for the lossless file's folder ("Select folder for lossless file:"). A folder chosen
// becomes `lldir` and the button's caption "LL path (set)", and `chosen` is true; a cancelled
// choice leaves the folder and the caption as they were, and so does a folder longer than the
// settings file takes, for which `why` says so (it is empty otherwise).
void pickllpath(guirun& g, bool& chosen, std::string& why);

// The same for the database's folder (`dbdir`, button 1428, "DB path (set)").
void pickdbpath(guirun& g, bool& chosen, std::string& why);

}  // namespace ostrel
