// The info line: the one line under the tabs of the main dialog (static 1005) on which the
// front-end reports every result, warning and error.
#pragma once

#include <string>
#include <string_view>

#include "frontend/shell/guistate.h"

namespace ostrel {

// Writes `text` (its trailing blanks do not count; a line feed counts as a non-blank character and
// then becomes a blank) into the line's text: replacing it, or appending right after its last
// non-blank character. The 200-character line shows that text; one that does not fit is cut,
// ending with "..." after its last whole character, and its whole text becomes the control's tip.
// The first blank from position 101 on becomes the line's break, and the control shows the line.
// By the callers' convention a replacing text begins with a blank and an appended one with ", ";
// nothing is added here.
void infomsg(guirun& g, std::string_view text, bool append);

// Empties the control and its tip; the line keeps its text, so a later append shows it again.
void clearinfo(guirun& g);

// Whether the line's text is `text` and nothing else (its line feeds as blanks).
bool infois(const guirun& g, std::string_view text);

// What the control shows, whole (also what a cut left off), line feeds as blanks; empty while the
// control is emptied.
std::string infoshown(const guirun& g);

}  // namespace ostrel
