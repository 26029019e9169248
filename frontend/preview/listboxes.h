// The list boxes of the preview pages: one item per entry of the chapter, zone and pan-scan
// lists, in list order (the items as the dialog refresh writes them, frontend/shell/refresh.h).
#pragma once

#include <string_view>

namespace ostrel {

struct guirun;
class dialog;

// Empty list box 1604 of page 108 (1702 of 109, 1821 of 110) and add one item per entry.
void fillchapterbox(guirun& g);
void fillzonebox(guirun& g);
void fillpanscanbox(guirun& g);

// The remove button of a page: the entry selected in list box `listid` of `d` becomes the page's
// working value `sel` (its number from 1; 0 when none is selected) and is deleted with `edit`,
// and the list box is filled again with `fill`. Without a selection `refusal` goes to the info
// line, nothing else changes and the result is false.
bool removeselected(guirun& g, const dialog& d, int listid, int& sel, int (*edit)(guirun&, int, bool),
                    void (*fill)(guirun&), std::string_view refusal);

}  // namespace ostrel
