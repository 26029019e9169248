// The preview image: the current frame with the encoder's picture edits (line shift, top and bottom
// masks) and, for 4:3 pan-scan, the pan-scan window marked, as a 24-bit BMP file in memory; drawn
// into the preview box of a page by display aspect, or saved as a snapshot file in the program
// folder.
//
// Rendering edits the frame's planes in place, so every caller fetches the frame anew before it
// renders. User-interface thread, or the scene-change scan's thread while it alone owns the
// preview.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bmpimage.h"
#include "platform/dialog.h"

namespace ostrel {

struct guirun;

inline constexpr int previewmaxw = 1920, previewmaxh = 1152;

// The preview image: a whole BMP file (54-byte header, rows bottom-up, blue-green-red pixels),
// with room for the largest frame from the first render on (empty before). `bmppath` is the full
// name of the last snapshot. `frame` is the frame of the opened input whose picture the image
// holds: set by every render, -1 when it holds none of this input (the dialog refresh of a newly
// opened input that could not give its first frame), so that a picture is never named as a frame
// it is not.
struct guibmp {
  static constexpr std::size_t room = bmpheadlen + std::size_t(bmprowbytes(previewmaxw)) * previewmaxh;
  std::vector<uint8_t> bytes;
  std::string bmppath;
  std::atomic<int> frame{-1};  // the scene-change scan renders cuts on its own thread
  // The file's length as its header gives it (0 before the first render).
  std::size_t filesize() const;
};

// Studio-range BT.601 to RGB in 16-bit fixed point, each channel clamped to 0..255.
struct rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};
rgb yuvtorgb(int y, int cb, int cr);

// The picture edits on 4:2:0 planes of w x h (lines back to back): the picture moved up by
// `lineshift` lines (down when negative; lines that come in are black), then `masktop` lines at the
// top and `maskbottom` lines at the bottom blanked (below 1: nothing). A shift of the whole height
// or more leaves a black picture.
void maskplanes(uint8_t* y, uint8_t* cb, uint8_t* cr, int w, int h, int lineshift, int masktop,
                int maskbottom);

// The pan-scan window on the luma of a 720- or 704-wide picture (other widths: nothing), for a
// window offset of `offset16` sixteenths of a pixel: the margins outside the window darkened, the
// column next to the window on each side black.
void markpanscan(uint8_t* y, int w, int h, int offset16);

// The BMP file of the planes (w, h at least 2): header for w x h, rows padded to bmprowbytes(w).
void planestobmp(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                 uint8_t* bmp);

// The snapshot's file name for the text of the Zones page's frame edit: its number with at least
// six digits (leading zeros) and ".bmp"; "000123.bmp" for "123". A text that is not a plain
// number (the edit is the user's) names the file by `frame` instead, so no text can lead the file
// elsewhere than the program folder.
std::string snapshotname(std::string_view edittext, int frame);

// Whether the file `name` is a snapshot as this program writes them (its header and length are
// those of our images), so that it may be replaced without asking.
bool ownsnapshot(const std::string& name);

// Renders frame `frame` of the planes into `g.bmp` after the edits of the settings in force
// (line shift, masks; the pan-scan window when pan-scan is on). With `write`, also saves the image
// as a snapshot in the program folder (named by the Zones page's frame edit; `bmppath` is set). An
// existing file that is not one of our snapshots is replaced only when the user says yes. Returns
// false when the snapshot was not written, true otherwise; `why`, when given, then says what
// became of it in the info line's words: "bitmap not created, NAME was not replaced" after the
// user's no, else "bitmap creation failed, can't open bitmap file, NAME: " and the system's reason
// ("can't write bitmap file" once the file was made).
bool renderframe(guirun& g, int frame, uint8_t* y, uint8_t* cb, uint8_t* cr, bool write,
                 std::string* why = nullptr);

// Where the preview lands for display aspect `aspect` (1 1:1, 2 4:3, 3 16:9, 4 2.21:1, 5 4:3
// pan-scan): the picture's rectangle (a fixed size per aspect) and the box that clips it. `frame`
// is the area in which a 618 x 296 design layout is laid out, the box centred on its design point
// (385, 140); the box's corners follow the frame's size, the picture's size does not: the picture
// is centred in the box. Another aspect gives an empty place (nothing is drawn).
struct previewplace {
  dlgrect area;
  dlgrect clip;
};
previewplace previewgeom(const dlgrect& frame, int aspect);

// The design frame of a preview page: 618 x 296 pixels where the page has its standard size
// (scaled with the page's client area as the view lays it out; 0 x 0 before), placed so that the
// design point falls on the centre of the page's "preview" group.
dlgrect previewframe(const dialog& page);

// Draws the preview image into the preview box of `page` by the display aspect in force.
void paintpreview(guirun& g, dialog& page);

}  // namespace ostrel
