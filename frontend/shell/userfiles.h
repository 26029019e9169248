// What the readers and writers of the user's own files share (chapter, pan-scan and matrix files,
// which come from anywhere): the report a routine hands back for the info line, the lines of a
// text file read with care, a number field that never turns into asterisks, and the whole-or-
// nothing write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/listread.h"

namespace ostrel {

struct guirun;

// One text for the info line, replacing it or appended to it.
struct infonote {
  std::string text;
  bool append = false;
};

// The outcome of a file routine: whether the file was read or written, and the info-line texts
// in the order they are shown (none: the line is left alone).
struct filereport {
  bool ok = false;
  std::vector<infonote> notes;

  void say(std::string text) { notes.push_back({std::move(text), false}); }
  void add(std::string text) { notes.push_back({std::move(text), true}); }
};

// Puts the report's texts on the info line, one after the other.
void shownotes(guirun& g, const filereport& r);

// A text file from outside, read whole and handed out line by line.
//
// A file that is not a text file is refused as a whole: one that is no regular file (a folder, a
// device, a pipe), one larger than the caller's limit, one that holds a control byte other than
// the tab and the CR of a CR LF line end (NUL, a lone CR, ...). Bytes from 0x80 up are text.
class textlines {
 public:
  static constexpr std::size_t linelen = 512;  // characters of a line that is read for values

  enum class status { ok, missing, unopened, refused };

  // Reads the file: `missing` when there is no file of that name, `unopened` when it cannot be
  // opened as a regular file, `refused` when it cannot be read or is no text file.
  status load(const std::string& name, std::size_t limit);

  // The next line, without its line end. `cut` > 0: the line is cut to that many characters and
  // the rest is not looked at. `cut` = 0: a line of more than `linelen` characters (trailing
  // blanks not counted) ends the lines, and `broken()` is set. False at the end of the text.
  bool next(std::string& line, std::size_t cut = 0);

  // `next` with `cut` = 0 as a line source for the free-format reader.
  linesource source();

  bool broken() const { return broken_; }

  // Bytes not handed out yet: a bound on the values the rest can hold (each takes two bytes with
  // its separator, the last one byte).
  std::size_t remaining() const { return pos_ < text_.size() ? text_.size() - pos_ : 0; }

 private:
  status take(std::string text);  // keeps the text when it is text

  std::string text_;
  std::size_t pos_ = 0;
  bool broken_ = false;
};

// `v` right-aligned in `w` characters. A number that fills its field or is wider is written whole
// with one blank in front, so that it neither turns into asterisks nor runs into the field before
// it.
std::string numfield(int64_t v, int w);

// Gives `name` the content `bytes` through a temporary file and a rename, so that a failed write
// leaves the old file whole. The report's text is `done`, `noopen` when the file could not be
// made, or `nowrite` when the write failed after that.
filereport savewhole(const std::string& name, std::string_view bytes, std::string_view done,
                     std::string_view noopen, std::string_view nowrite);

}  // namespace ostrel
