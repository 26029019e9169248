// The frame log ("framelog.txt", unit 25): one fixed-width line per picture of the final stream,
// in coding order, written as each GOP is accepted by the loops that write the stream and may code
// a GOP again (the second pass, constant quality with a maximum bitrate, the final encode of
// one-pass variable bitrate). The set-up opens the file and writes its two heading lines; the
// pass-1 loops write nothing to it.
//
// A line: frame (I6, coding-order number in the pass from 0), type (A5, "I", "P" or "B"), length
// (I9, bytes), enc.type (A8, "I" coded interlaced, else "P"), % (I5, field-DCT macroblocks of the
// source frame), scantype (A10, "   alt" or "zigzag"), intraVLC (I8, 14 or 15: the table of
// ISO/IEC 13818-2, B.14 or B.15, of the intra VLC format in force): 51 characters. With PSNR on,
// then PSNR(Y) and avg. PSNR (F12.4 each, dB): 75 characters; a picture without error shows
// "     inf    " as its PSNR and leaves the mean alone.
//
// Runs on the loop's thread after every picture thread of the GOP has ended.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/core/encmem.h"
#include "encoder/core/encrun.h"
#include "encoder/core/gopstats.h"

namespace ostrel {

// What one line shows of a picture.
struct flogpic {
  int32_t frame = 0;       // coding-order frame number of the pass, from 0
  int32_t type = 0;        // 1 I, 2 P, 3 B
  int32_t bytes = 0;       // coded size
  bool interlaced = false; // coded as interlaced
  bool altscan = false;    // alternate scan
  int32_t fieldpct = 0;    // field-DCT macroblocks of the source frame, percent
  int32_t intravlc = 0;    // intra_vlc_format in force, 0 or 1
  int64_t lumaerr = 0;     // squared luma error of the reconstruction
};

// The line of one picture (without its line end). With `psnr`, adds the picture's PSNR and the
// running mean over `lumasamples` luma samples a picture, updating `st` for a positive error.
std::string framelogline(flogstate& st, const flogpic& pic, bool psnr, int64_t lumasamples);

// Writes the line of the picture at coding-order number `frame` of type `type` (1..3), whose source
// frame is in ring slot `ringslot` and which was coded into context slot `ctxslot`, to the frame
// log: its size and flags from the context, its field percentage from the slot's analysis record,
// its error from `mem.lumaerr`, `intravlc` the intra_vlc_format in force. Nothing (true) with the
// frame log off. A failed write is the run's fatal file error (" can't write to framelog file,
// aborting...": logged, shown, command 98) and gives false, as does any call once the run has had
// a fatal file error (then nothing is written); the loop then stops at once.
bool framelog(encrun& run, flogstate& st, const encmem& mem, int frame, int type, int ringslot,
              int ctxslot, int intravlc);

}  // namespace ostrel
