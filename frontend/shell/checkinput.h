// The input check: an AviSynth script or a D2V project, and for a project the decoder library of
// its format version and the presence of its source files. It opens nothing and reports nothing;
// the callers word its findings and open the input by them.
#pragma once

#include <string_view>

#include "frontend/shell/guistate.h"

namespace ostrel {

// The versioned decoder library for a D2V format version ("DGDecode16.dll" for 16); empty for a
// version that has none.
std::string_view dgdecodelib(int version);

// Classifies `inname` by its extension, in any case (the name itself is left as it is):
// - ".avs": `isavs`;
// - ".d2v": reads the project's format version from the last two characters of its first line
//   (`d2vversion`); a version with a library gives `dgdll` (`dgdir` + the library's name), and
//   when every source file the project lists (after the count on line 2; for version 6 each name
//   follows a one-character field and a blank) exists, `isd2v`. A relative source name is taken
//   from the project's folder, as the decoder library takes it.
// `d2vok` ends false for a version without a library or a missing source file, `d2vsrcok` false
// for a missing source file; a project that cannot be read, or whose count or names are not all
// there, counts as one whose source files are missing. Where the project cannot be opened for the
// limit of open files, `d2vunread` says so with the numbers, in the decoder's words ("cannot read
// the project "<path>": Too many open files (reading it needs one open file beside the 13 the
// program holds open, over the limit of open files, 13)"); it is empty otherwise. Any other name:
// neither kind, version 0.
void checkinput(guirun& g);

// What follows "ERROR, invalid D2V project, " where checkinput found the source files missing:
// `d2vunread` when the project could not be read for the limit of open files, else "can't find the
// VOB/MPEG files".
std::string missingsources(const guistate& s);

}  // namespace ostrel
