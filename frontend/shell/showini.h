// The settings list view: the lines the settings file would receive from the current controls,
// shown as items of list box 1215 on each of the three Settings pages (104, 105, 106).
#pragma once

#include <string>
#include <vector>

#include "frontend/shell/guistate.h"

namespace ostrel {

// The view's items: the writer's lines in the view's order (the names first, then the rate,
// range, profile, aspect and GOP lines, the constant quantiser, the switches, the matrix, the
// remaining choices, the three lists), file and folder names cut to 127 characters, trailing
// blanks removed. With an unreadable constant quantiser, only the items before its line in the
// view's order; `why` then holds the info line's text.
std::vector<std::string> iniviewitems(guirun& g, std::string& why);

// Fills the three list boxes with the items, each rebuilt from nothing; stores the values the
// writer stores. An unreadable constant quantiser replaces the info line with " show QV.ini
// aborted, invalid CQ value, not a number".
void showini(guirun& g);

}  // namespace ostrel
