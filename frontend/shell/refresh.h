// The dialog refresh: after an input, output, log or settings file was chosen, or a chapter or
// pan-scan list was imported, every page is brought in line with the state: the file buttons'
// captions and the start button, the three preview lists, the Main page's bitrate and frame-range
// controls, what the input's size and rate allow (4:3 pan-scan, pulldown, 4:2:2), the interlace
// choice of the settings file, the per-frame pan-scan table, the video figures, and the first
// frame rendered into the preview image. User-interface thread; never while a scan runs.
#pragma once

#include <string>

#include "frontend/shell/guistate.h"

namespace ostrel {

void refreshdlg(guirun& g);

// The list-box items of the preview lists: the frame right-aligned in columns 1-8; for a zone " | "
// and the factor with one decimal, for a pan-scan position " | " and the offset right-aligned in
// five columns; trailing blanks removed.
std::string chapteritem(int frame);
std::string zoneitem(int frame, float factor);
std::string panscanitem(int frame, int offset);

}  // namespace ostrel
