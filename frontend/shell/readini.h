// The settings-file reader: a settings file into the front-end's state, its key flags, names,
// custom matrix pair and lists. It moves nothing into the controls but the input button's caption
// (and, through the control defaults it starts from, every control's default).
//
// Each line counts for its first 512 characters; CR LF and LF lines read alike. A line's key is
// found, in any letter case, by the keyword it begins with ("*CQ" only with a blank after it); a
// line with no key (a comment, a blank line, a key only the encoder reads) is skipped. Numbers are
// read free-format (common/listread.h) from the key's column through column 80; word choices by
// the leftmost known word; names with their case from the column after the keyword's blank.
#pragma once

#include <string>
#include <string_view>

#include "frontend/shell/guistate.h"

namespace ostrel {

// Key codes of the settings-file keywords as the front-end numbers them: the slots of `keyseen`.
// (The encoder numbers its keys in its own way.)
namespace guikey {
enum : int {
  infile = 1, outfile, frames, onepass, cq, bitrate, maxbitrate, preview,
  profile, aspect, cqmaxbitrate, logfile, minbrfac, lastiframe, cqpfactor,
  cqbfactor, adaptivematrix, pulldown,
  cpu = 21, gop, dcprec,
  timecode = 25, matrix, custommatrix, bias, closedgops, novbv, noscd,
  chapter, chromaformat, maskshift, tff, bff, wait, noseqendcode,
  shutdown, autogop, zone, lumgain, silent, scdfile, avsmemory,
  b3 = 47, progressive, interlaced, dvsource, priority, mpeglevel, dbpath,
  framelog, nosmp, colour, lossless, aq, llpath, panscan, intravlc,
  chromadownsample, deadzone,
  progseq = 65,
};
}  // namespace guikey

// The key code of a settings-file line (its first characters, already upper-cased); 70 for a
// line that holds no key.
int inikeycode(std::string_view upline);

// Reads a settings file: mode 1 the program's own (`defini`), mode 2 the user's (`userini`).
// It first clears the three names, `inexists`, every `keyseen` slot and `mpgloaded`, `panscanon`
// and `psnr`, sets the control defaults and empties the lists; then reads the file line by line
// and reports on the info line:
// - " QV.ini not found, using default GUI settings" (mode 1 without the file; `iniexists` false);
// - " error openening ini file" (a file that cannot be opened, or is no regular file); where that
//   is the limit of open files, with the file and the numbers (", <path>: Too many open files
//   (reading it needs one open file beside the 13 the program holds open, over the limit of open
//   files, 13)");
// - " error processing ini file:" followed by ": " and the key whose numbers or section could not
//   be read; for a line with a control character, the name it is in (": *OUTFILE, control
//   character in the output file name"; so too for a tab within a name, though a line may hold
//   tabs elsewhere), the section's line (": *CHAPTER, control character in
//   line 3") or the line (": line 2, control character"); every `keyseen` slot is then clear, so
//   that nothing read is applied;
// - " QV.ini successfully processed" (mode 1) or " USER ini file successfully processed" (mode 2),
//   followed by what the input check found and ", WARNING, input file not found" when the file
//   named no existing input. A user file that does not exist reads as an empty one.
// A name that runs past the 500 columns after its keyword is refused as an unreadable value: cut
// short, it would name another file. So is one longer than the settings file takes as the
// front-end writes it (`longname`, writeini.h): the encoder would refuse the file. Either way the
// key is followed by the words that say why (" error processing ini file:: *INFILE, input file
// name longer than the 489 characters the settings file takes"; a name that only starts too far
// to the right: "..., DBS folder runs past column 508 of its line").
void loadini(guirun& g, int mode);

}  // namespace ostrel
