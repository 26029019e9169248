// The live preview of a dialog run: the frame being coded, shown in a box of the progress dialog.
//
// After each coded GOP the encode loops convert one source frame of the GOP into a 24-bit BMP
// file image (`yuv2bmp`, into the per-run buffer `previewbmp`) and hand it to the dialog
// (`drawpreview`), stretched to the chosen zoom and the display aspect and clipped to the box.
// `clearpreview` paints the box black. The box and the zoom steps are given in the coordinates of
// a 564 x 449 client area and scaled to the client area the dialog's view lays out.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialog.h"

namespace ostrel {

struct encrun;
struct jobstate;

// The BMP image of a width x height picture: 54-byte header, then the rows bottom-up, three
// bytes a pixel (blue, green, red), no row padding (the width is a multiple of 16).
inline constexpr int bmpheaderbytes = 54;

// Converts one picture (planes rows back to back: luma width x height; chroma width/2 x height/2
// for 4:2:0, width/2 x height for 4:2:2, width x height for 4:4:4) into `bmp`, which holds at
// least 54 + 3 x width x height bytes. Studio-range BT.601 to full-range RGB in 16-bit fixed point.
void yuv2bmp(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int height,
             bool c420, bool c422, bool c444, uint8_t* bmp);

// Where the preview lands in a client area of `clientw` x `clienth` pixels: the picture's
// rectangle by zoom step (1..5; another step gives an empty one) and aspect code (1 1:1, 2 4:3,
// 3 16:9, 4 2.21:1), and the box that clips it.
struct previewplace {
  dlgrect area;
  dlgrect box;
};
previewplace previewgeom(int clientw, int clienth, int zoom, int aspectcode);

// The box, clear, in a client area of `clientw` x `clienth` pixels.
dlgrect previewbox(int clientw, int clienth);

// Hands `previewbmp` to the dialog at the job's zoom and the run's aspect; clears the box first
// when the zoom changed (the redraw flag). Dialog run only; any thread.
void drawpreview(encrun& run);

// Paints the box black (dialog run only).
void clearpreview(jobstate& job);

// What the encode loops call after a GOP: with the preview on, the picture of input-ring slot
// `slot` into `previewbmp`, then `drawpreview`. Nothing in a silent run or with the preview off.
void showpreview(encrun& run, int slot);

}  // namespace ostrel
