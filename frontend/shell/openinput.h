// Opening the input: an AviSynth script or a D2V project through the frame source, described in
// the front-end's records, checked against the MPEG-2 size limits and reported on the info line.
#pragma once

#include "framesource/framesrc.h"
#include "frontend/shell/guistate.h"

namespace ostrel {

// The largest picture the encoder takes: 1920 x 1152 (both limits themselves are accepted).
inline constexpr int maxwidth = 1920;
inline constexpr int maxheight = 1152;

// The neutral caption of the input button 1110 of page 103.
inline constexpr const char* inputcaption = "input file name (*.d2v, *.avs)";

// Status of the size and layout checks of an opened video: `base` for a layout that is neither
// planar 4:2:0 nor YUY2, base + 1 too wide, base + 2 too high, base + 3 both; 0 when it passes.
// A later failing check replaces an earlier one.
int checkvideo(const srcvideo& v, int base);

// The info line's text of a failing open status and whether it is appended; an empty text for
// a status that has none.
struct openmessage {
  const char* text;
  bool append;
};
openmessage openstatusmsg(int status);

// Opens the script named by `inname` (the AviSynth library is released and loaded again first).
// On success the input is open and described; on any failure it is forgotten (the name too). A
// library that is refused says ", Avisynth.dll NOT loaded", followed by why where it tells (a
// server of an earlier interface: ", the library's interface version 3 is older than the 4
// needed"); so does a script that cannot be opened again after an encode.
void openavs(guirun& g);

// Opens the project named by `inname` through the decoder library `dgdll`, which is loaded when
// `mpgloaded` is clear and kept loaded across later opens. The outcome as for `openavs`; a failed
// open also unloads the library. A library that cannot be loaded says ", DGDecode.dll NOT
// loaded", followed by why where that is the limit of open files.
void opend2v(guirun& g);

// The frame range after an open: the whole input unless the settings file last read gave
// "*FRAMES", then clamped to the input; `encframes` follows.
void framerange(guirun& g);

// Opens the script again after an encode (the encoder had the frame server to itself): the whole
// description is refreshed, as the script may have been edited meanwhile, and the frame range is
// clamped to it. Appends ", Avisynth successfully re-initialized"; or appends
// ", error re-loading Avisynth script, " with the reason (the frame server's message for a script
// error), leaves the input closed and disables the start button.
void reopenavs(guirun& g);

}  // namespace ostrel
