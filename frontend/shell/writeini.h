// The settings-file writer: the file the encoder takes all its settings from, written from the
// controls of pages 103..107, a few state values, the custom matrix pair and the three lists.
//
// The file is lines ending in CR LF in a fixed order, without header, comment or blank line (but
// the one inside the custom matrix). A flag line is the keyword alone ("*NOSMP"); a value line is
// the keyword padded with blanks to 18 characters and the value from column 19
// ("*BITRATE          4000"); a section is a value line followed by lines of its own (the
// custom matrix, chapters, zones, pan-scan positions). Most keys are written only for some of
// their choices; the others write no line and leave the encoder's default.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/shell/guistate.h"

namespace ostrel {

inline constexpr int keyfield = 18;  // columns of a value line's keyword field

// What the name after `keyword` is, in the info line's words ("input file name", "DBS folder").
std::string namewhat(std::string_view keyword);

// The longest file or folder name that the settings file takes after `keyword` ("*INFILE",
// "*OUTFILE", "*LOGFILE", "*DBPATH", "*LLPATH"): the writer puts it from column 19, and the
// encoder reads a name only within the 500 columns that follow its keyword (489 characters for
// "*INFILE", 490 for "*OUTFILE").
std::size_t ininamemax(std::string_view keyword);

// The info line's words for a name too long to follow `keyword`, naming what it is and the limit
// ("input file name longer than the 489 characters the settings file takes").
std::string toolongwords(std::string_view keyword);

// Empty when `name` fits after `keyword`; else toolongwords(keyword).
std::string longname(std::string_view keyword, std::string_view name);

// Why the lines stop short.
enum class inistop {
  none,     // every line is there
  cqvalue,  // the constant quantiser is no number: the lines before its own line, and no more
  name,     // a file or folder name holds a control character or is too long: no lines at all
};

// The settings-file lines in their order, each without its line end. On the way it stores the
// values it reads from their edits, after their clamps: the frame range, GOP length and B frames,
// bias, minimum-bitrate factor, masks and shift, time code and end wait. An edit that should hold
// a number but holds none keeps the value stored before, and the line is written from that value,
// so that no line carries what the encoder cannot read. `why`: the info line's text for a stop.
inistop inilines(guirun& g, std::vector<std::string>& lines, std::string& why);

// The same lines as the settings-file list view takes them, in the file's order: control texts of
// up to 256 characters, a folder as soon as it is set, "*PROG_SEQ" not with 3:2 pulldown, names
// not checked (nothing is written), and the view's own words for an unreadable constant quantiser.
inistop iniviewlines(guirun& g, std::vector<std::string>& lines, std::string& why);

// Writes the settings file: mode 1 the program's own (`defini`; its folder is made when it is
// missing), mode 2 the one the user chose (`userini`). Sets `iniwritten` true first and false when
// it gives up; then replaces the info line with " file successfully written" or the reason:
// - a constant quantiser that is no number: " QV.ini write aborted, invalid CQ value, not a
//   number"; the file is left as it was;
// - a name that holds a control character (it would inject settings lines), or one longer than the
//   encoder takes (`longname`): the file is left as it was;
// - a file that cannot be written: the old file, if any, is left whole.
void writeini(guirun& g, int mode);

}  // namespace ostrel
