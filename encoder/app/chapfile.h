// The encoder's reader of a chapter file ("-chapter"): the frames that start a chapter are coded
// as I pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/zeroalloc.h"
#include "platform/files.h"

namespace ostrel {

// Opens `name` on `unit` (the chapter unit, 28), marks every frame it lists in `chapflags` and
// closes the unit again. Lines count up to 512 characters. The first line, lower-cased, decides
// the form:
//   "<?xml..."    each following line is one free-format text value; a value that begins with
//                 "<framenum>" gives the number before the last '<' among the 10 characters after
//                 it ("<framenum>1234</framenum>" gives 1234); other values are skipped;
//   "*chapter..." the rest of that line is ignored; each following line gives one frame number,
//                 its first free-format integer;
//   otherwise     the first line itself holds the first frame number (a blank first line ends the
//                 reading with no marks), each following line one more.
// Blank lines are skipped. A number that indexes the table (0..639999, or further when the table
// was grown to a longer source) marks its frame; other numbers are ignored.
// Returns 0, 519 when the file cannot be opened, 518 when a value cannot be read (no '<' among the
// 10 characters, a number of ten or more digits, text where a number belongs) or a line cannot be
// read. With 518 and 519 `detail` says where and why: ", <name>, line <n>: <reason>" or ", <name>:
// <why it did not open>".
int readchapfile(file& unit, const std::string& name, zvector<uint8_t>& chapflags, std::string& detail);

}  // namespace ostrel
