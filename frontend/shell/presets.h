// The DVD and Blu-ray presets of the Main page, and the DVD check of the opened input's frame
// rate and picture size.
//
// The presets correct the controls of the Main and Settings pages in place, judging the input by
// its frame rate and picture size, and say on the info line what they cannot correct. A number
// edit they correct is read as a whole number and written back; an edit that holds no whole
// number is left as it is.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The nominal rates a frame rate is recognised as (less than 0.01 apart).
enum class ratecls : int { other = 0, r5994 = 1, r50 = 2, r2997 = 3, r25 = 4, r24 = 5, r23976 = 6 };
ratecls rateclass(float fps);

// DVD limits: aspect 1:1 and 2.21:1 to 4:3 and 16:9, DC precision at most 10, the decoder-buffer
// check on, at most two B pictures, the time code within its ranges, pulldown for film rate,
// GOP lengths and bitrates within the DVD limits, the level automatic; a picture too large for
// DVD is warned about.
void makedvd(guirun& g);

// Blu-ray limits: as for DVD but pan-scan becomes 4:3, and the picture size chooses the GOP
// limit, the progressive controls and the frame rates allowed; a size or rate that Blu-ray does
// not take is reported as an error.
void makebd(guirun& g);

// After an input is opened and after each preset: notes whether the rate is film rate, and
// appends the DVD warnings about the rate, about film rate without pulldown and about a size that
// does not fit the rate; a 1088-line picture is taken as 1080 lines.
void checkdvdfps(guirun& g);

}  // namespace ostrel
