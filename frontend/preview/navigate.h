// The preview pages' shared frame: the frame buffers, the frame fetch from the input, the
// navigation controls common to the three pages (steps of 1, 10 and 100 frames, the frame edit,
// the slider, the page's list) and the deferred refresh that the message loop runs after a preview
// tab was opened.
//
// Pages 108 (chapters), 109 (zones) and 110 (pan-scan) share the ids: buttons 1605 "<", 1606 ">",
// 1607 "<<", 1608 ">>", 1609 "<<<", 1610 ">>>" and slider 1611; the frame edit is 1603 (1811 on
// page 110); the lists are 1604, 1702 and 1821.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/preview/image.h"

namespace ostrel {

struct guirun;
class dialog;

// What the frame buffers were last filled from: the refresh notes the input it showed, and the
// deferred refresh shows a frame only from that same input.
struct clipstamp {
  bool avs = false, d2v = false;
  std::string name;
  int width = 0, height = 0, frames = 0, colorspace = 0;
  bool operator==(const clipstamp&) const = default;
};

// The frame buffers, for the largest input the front-end opens; planes with lines back to back.
// The current planes are filled by every fetch and edited by every render; `packed` is where a
// YUY2 fetch lands (16-byte aligned, as the conversion wants: operator new aligns to 16 here).
// They take their room at the first fetch (`allocate`), not with the run's state, and keep it to
// the end of the run. The scene-change scan has planes of its own.
struct guiframe {
  static constexpr std::size_t lumabytes = std::size_t(previewmaxw) * previewmaxh;
  std::vector<uint8_t> cury, curu, curv, packed;
  clipstamp shown;  // the input of the last dialog refresh
  void allocate();  // every buffer at its full size, once
};

// The frame numbers of the navigation, for an input of n frames (n >= 1) and sliders of range
// 0..r. Rounding is to the nearest integer, halves away from zero.
int stepframe(int cur, int step, int n);                   // a step button (step < 0: back)
int typedframe(std::string_view text, int cur, int n);     // the frame edit's text
int sliderframe(int pos, int n, int r);                    // the slider at `pos`
int sliderpos(int frame, int n, int r);                    // the slider position of a frame

// The input as it is now, to compare with `guiframe::shown`.
clipstamp currentclip(const guirun& g);

// Fetches frame `frame` of the opened input into the current planes (a YUY2 frame through
// `packed`, converted to 4:2:0): 0 fetched; 5 (`mpgdamaged`) a project's frame is damaged and the
// planes hold the decoder's picture of it (`mpgerror` says why); 6 the frame server or the project
// decoder gave nothing (the planes keep what they held); -1 no input kind applies or the input's
// size does not fit the buffers (nothing fetched).
int fetchframe(guirun& g, int frame);

// Whether a fetch status leaves a picture of the frame in the planes (sound or damaged).
bool picturefetched(int status);

// The info line's note for a damaged frame, with the decoder's reason ("frame 7 is damaged: ...").
std::string damagednote(int frame, std::string_view reason);
// That note for a frame of the open input, with the reason its frame source gave for the last fetch.
std::string damagedinfo(const guirun& g, int frame);

// After frame `frame` was shown: the info line says that it is damaged and why when `status` says
// so, and is emptied otherwise.
void fetchnote(guirun& g, int frame, int status);

// The info line's words for frame `frame` that the input could not deliver while the preview's
// picture is that of frame `stays` ("can't read frame 13 of the input, the preview stays at frame
// 12"; without a picture of the input, `stays` < 0, the first part alone), without a separator.
std::string unreadnote(int frame, int stays);

// Why the last fetch of frame `frame` gave nothing, as the frame source says it ("can't read frame
// 13 of the input: ..."; the first part alone when the source gives no reason), without a separator.
std::string unreadinfo(const guirun& g, int frame);

// A note on the info line: it replaces an empty line (after a leading blank) and is appended to
// what the line shows (after ", ").
void noteinfo(guirun& g, const std::string& note);

// Runs the navigation of control `id` of preview page `page` (108, 109 or 110): the new frame is
// fetched, rendered and painted on that page, and the page's controls and the other pages'
// sliders and edits follow. A damaged frame is shown as the decoder gave it and the info line says
// that it is damaged, and why. A frame that cannot be fetched changes nothing but the info line
// (the picture, the current frame, the frame edit and the sliders stay). False when `id` is no
// navigation control of that page.
bool previewnav(guirun& g, dialog& page, int id);

// The deferred refresh: the current frame fetched, rendered and painted on all three pages, whose
// sliders follow; the frame edits stay, and the info line says it when the frame is damaged.
// Nothing happens unless an input with at least one frame is open, its frame server is still
// loaded and it is the input the last dialog refresh showed. A frame that cannot be fetched leaves
// the previous picture, and the pages then name the frame that picture shows (frame edits,
// sliders, the current frame) while the info line says that the current frame could not be read.
void showframe(guirun& g);

}  // namespace ostrel
