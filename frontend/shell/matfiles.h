// Matrix files: the custom pair of the Matrix page exported and imported in two forms, chosen by
// the name's last three characters (in any case, so that a name keeps its own case):
//   "cqm"  exactly 128 bytes, no header: the 64 intra weights in raster order, then the 64
//          non-intra weights, one byte each (the low 8 bits of the weight);
//   "mtx"  text, CR LF line ends: 8 lines of 8 intra weights, each right-aligned in 4 columns; an
//          empty line; 8 lines of the non-intra weights alike.
// On reading, a cqm file needs its first 128 bytes (more are not looked at); an mtx file is free:
// the first 64 free-format integers are the intra weights, the non-intra weights are the next 64
// from the line after the one holding the 64th intra weight. Nothing is clamped here: weights of
// 0 or above 255 reach the pair as read, and `setmatrix` (matrices.h) corrects them before anything
// is shown or written.
#pragma once

#include <string>

#include "frontend/shell/matrices.h"
#include "frontend/shell/userfiles.h"

namespace ostrel {

struct guirun;

// Reads `name` into the pair, which changes only when the whole file was read. Texts: "unknown
// format matrix file" (another ending), "error opening matrix file" (the file cannot be opened),
// "error reading matrix file" (no such file, fewer than 128 bytes, fewer than 64 + 64 integers, a
// value that is no int32, a line of more than 512 characters, no text file); on success
// " matrix file successfully read", for the import button to show once `setmatrix` has run.
filereport loadmatrix(const std::string& name, matrix64& intra, matrix64& nonintra);

// Writes the pair to `name` as a whole, through a temporary file. Texts: " matrix file
// successfully written", "error opening matrix file" (the file cannot be made), "error writing
// matrix file".
filereport savemtx(const std::string& name, const matrix64& intra, const matrix64& nonintra);
filereport savecqm(const std::string& name, const matrix64& intra, const matrix64& nonintra);

// The Matrix page's file routines on the file named by `guipaths::mtxname` and the custom pair.
// Each shows its failure text on the info line and returns false; on success it shows nothing and
// returns true (the import button then makes the custom pair current and reports).
bool readmatrix(guirun& g);
bool writemtx(guirun& g);
bool writecqm(guirun& g);

}  // namespace ostrel
