// The derived displays of the Main and Settings 3 pages: the opened video's figures with the
// frame range to encode, the expected size of the output stream, and the estimated size of the
// lossless intermediate file.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The video-information group of page 103 with its start and end frame edits. Without an open
// input the range becomes unset (-1, -1, no frames to encode), the "all frames" button 1125 is
// disabled and the ten figures show "-". With one, the kernels get the frame size, and the group
// shows the size (" HD res" above 720x576), the rate with the pixel layout, the frame count, the
// length in seconds and as h:mm:ss, and the same for the frames to encode.
void showvideoinfo(guirun& g);

// The expected output size in kbytes of 1024 bytes into edit 1122: the average bitrate of edit
// 1123 (kept as it was when the edit holds no integer) times the encode's length, rounded, over
// 8 x 1.024. 0 at a frame rate of 1 or less; the edit is emptied when no input is open.
void showfilesize(guirun& g);

// The lossless intermediate file's estimated size in GB into static 1429 of page 106, for a
// script input with the lossless option on and check box 1426 ticked; otherwise the static is
// emptied, and for any other input 1426 is cleared and disabled.
void showllsize(guirun& g);

// The output size in kbytes for `frames` frames at `fps` and `kbits` kbit/s.
int filesizekb(int kbits, int frames, float fps);

// Seconds rounded to the nearest whole, halves away from zero.
int roundsecs(float secs);

}  // namespace ostrel
