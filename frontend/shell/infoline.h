// The info line: the one line under the tabs of the main dialog (static 1005) on which the
// front-end reports every result, warning and error.
#pragma once

#include <string_view>

#include "frontend/shell/guistate.h"

namespace ostrel {

// Writes `text` (its trailing blanks do not count) into the 200-character line: replacing it, or
// appending right after its last non-blank character; what does not fit is dropped. Then every
// line feed of the line becomes a blank, the first blank from position 101 on becomes the line's
// break, and the control shows the line. By the callers' convention a replacing text begins with
// a blank and an appended one with ", "; nothing is added here.
void infomsg(guirun& g, std::string_view text, bool append);

// Empties the control; the line keeps its text, so a later append shows it again.
void clearinfo(guirun& g);

// Whether the line holds `text` and nothing else (its breaks read as blanks).
bool infoshows(const guirun& g, std::string_view text);

}  // namespace ostrel
