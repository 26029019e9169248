// Pan-scan files: the pan-scan list written to a text file and read back. (The encoder takes the
// positions from the settings file, not from these files.)
//
// One line a position, three right-aligned integers: the frame in columns 1-8, the horizontal
// offset of the window's centre in sixteenths of a pixel in columns 9-16, the vertical offset 0 in
// columns 17-19 ("      10     160  0"). A number wider than its field is written whole, after a
// blank, so that every file written reads back.
//
// On reading the fields are free-format: each position takes the next three integers from a new
// line on, going on into the next line when a line holds fewer; the rest of the line of the third
// is ignored, and so is the third itself. The offsets are held to the window's room: -1440..1440
// for 720-wide input, -1312..1312 for 704-wide, and for any other width the range that the
// per-frame table and the stream's frame_centre_horizontal_offset hold, -32768..32767.
#pragma once

#include <string>

#include "frontend/preview/lists.h"
#include "frontend/shell/userfiles.h"

namespace ostrel {

struct guirun;

// The bounds of an offset read from a file for input `width` pixels wide.
struct offsetrange {
  int low, high;
};
offsetrange psfilerange(int width);

// Writes the list (count 0: nothing at all, no file, no text) to `name` as a whole, through a
// temporary file. Texts: " panscan file written", " error opening panscan file" (the file
// cannot be made), " error writing panscan file".
filereport savepanscan(const std::string& name, const panscanlist& list);

// Reads `name` into `list` in file order (duplicates and frames beyond the input stay: the dialog
// refresh that follows sorts the list, and the next add or delete trims it); the per-frame table
// and the sort index are not touched. Texts: " panscan file read"; " error reading panscan file"
// with the list emptied when the file cannot be read, is no text file, has a line of more than
// 512 characters or a field that is not an integer. A file of more than 6400 positions gives the
// first 6400 and appends ", WARNING, more than 6400 panscan positions detected, positions > 6400
// skipped". A name with no file behind it keeps the list and says " error reading panscan file,
// file not found".
filereport loadpanscan(const std::string& name, panscanlist& list, int width);

// The PanScan page's file routines on the file named by `guipaths::psname`, with their texts on
// the info line, for input `guivideo::width` pixels wide.
void writepanscan(guirun& g);
void readpanscan(guirun& g);

}  // namespace ostrel
