// Chapter files: the chapter list written to a text file and read back, in the form the encoder's
// -chapter option reads too.
//
// The front-end writes one form:
//   "*CHAPTER" and blanks through column 18, then the count; one frame number a line after it.
// It reads three, chosen by the first line (its first 80 characters, in any case):
//   "<?xml..."    every later line whose first item begins with "<framenum>" gives one frame: the
//                 number between that tag and the last '<' among the 10 characters after it
//                 ("<framenum>1234</framenum>"); other lines are passed over; frames of 640000
//                 and more are skipped;
//   "*chapter n"  the count in columns 9..80, then exactly that many numbers, separated by
//                 blanks, commas or line ends, any number a line;
//   anything else the first line's first number, then the first number of every later line
//                 (blank lines skipped).
// Numbers are free-format integers; the counted and plain forms take any of them, negative ones
// too. Duplicates stay. At most 640000 chapters are taken.
//
// A file from outside may hold anything: a control byte (other than the tab and a CR before the
// line end), a line of more than 512 characters in the counted or plain form (the first line
// counts only to column 80; XML lines are cut at 512, as the encoder cuts every line), a number
// that is no int32, a byte-order mark in front of the first line (which makes the file a plain
// list that then fails), or no line at all is a read error.
#pragma once

#include <string>

#include "frontend/preview/lists.h"
#include "frontend/shell/userfiles.h"

namespace ostrel {

struct guirun;

// Writes the list (count 0: nothing at all, no file, no text) to `name` as a whole, through a
// temporary file. Texts: " chapter file written", " error opening chapter file" (the file
// cannot be made), " error writing chapter file".
filereport savechapters(const std::string& name, const chaplist& list);

// Reads `name` into `list`, sorts it ascending and drops from its end every chapter after frame
// `nframes` (the opened input's frame count). Texts: " <n> chapters successfully read", then
// ", WARNING, <k> chapters removed, out of range" when k were dropped; on a read error the list
// is emptied and the text is " error reading chapterfile". A name with no file behind it keeps
// the list and says " error reading chapterfile, file not found".
filereport loadchapters(const std::string& name, chaplist& list, int nframes);

// The Chapters page's file routines on the file named by `guipaths::chapname`, with their texts
// on the info line. Neither touches the list box: the dialog refresh that follows an import
// refills it.
void writechapters(guirun& g);
void readchapters(guirun& g);

}  // namespace ostrel
