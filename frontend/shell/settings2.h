// The Settings 2 page (page 105): VBR bias, minimum-bitrate factor, the end wait, the encoder's
// switches (progressive sequence, three B pictures, sequence end code, frame log with PSNR,
// decoder-buffer check, last I picture, scene-change file, preview, silent run, shutdown), MPEG
// level, colorimetry, intra VLC table, luminance gain, and the masks with the line shift.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The page's callback for its check boxes, combo boxes, the gain slider and the bias and wait
// edits; every call ends by refreshing the settings lists.
void settings2page(guirun& g, dialog& d, int id, dlgevent ev);

// The minimum-bitrate factor (1305), the masks (1322, 1323) or the line shift (1324) lost the
// focus: clamped (the factor to 0.5..2.0, the masks to 0..1152 and the shift to -1152..1152 as
// the encoder takes them, masks and shift made even)
// and written back; a text that holds no number keeps the value last accepted.
void s2editlost(guirun& g, dialog& d, int id, dlgevent ev);

// The bias (1306), the factor, the masks or the shift got the focus: the value shown becomes the
// one to fall back to, and the bias and factor explain themselves on the info line.
void s2edithint(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
