// The record layer of the lossless intermediate file: the first pass appends every source frame's
// residual code to the file in 65536-byte records; the second pass reads the file back as one bit
// stream through a window of two records.
//
// The file lives on unit 30 as 65536-byte records numbered from 1. Its content is the frames in
// the order the first pass read them, each ending on a byte boundary, with no other framing; the
// last, partly filled record is written twice, because the reader always holds one record beyond
// the data.
//
// One cursor serves both passes (`llsrecords::cur`): in the first pass it points into the frame
// bit buffer (the 8 MB area of the picture memory) and the frame source's `llsencode` writes each
// frame there with `putbits`, from position 0; in the second pass it points into the read window
// and `llsdecode` reads through the routines below:
//
//   llspeekbits(lls, 7)   the class prefix, without moving;
//   llsskip(lls, n)       past the prefix;
//   llsgetbits(lls, n)    signs and magnitudes (n 1..32, any bit position);
//   llsalign(lls)         to the next byte boundary after a frame (a read cursor must not use
//                         `alignbits`, which writes zeros into the bytes that follow).
//
// Every read keeps the cursor inside the first record of the window (or at its very end), so a
// four-byte load never leaves the window. A failed write or read is the run's fatal file error
// (" can't write to lossless file, aborting..." or " can't read from lossless file,
// aborting..."), reported once; afterwards the layer writes and reads nothing more and every read
// gives 0, so a decoder on a damaged or short file still ends its plane without leaving its
// buffers.
//
// Threads: in the first pass only the reader thread touches the layer while a GOP is coded; the
// final write runs on the pass loop's thread after the reader has finished. In the second pass only
// the second-pass reader reads it.
#pragma once

#include <cstdint>

#include "encoder/core/encrun.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/recfile.h"

namespace ostrel {

inline constexpr int llsreclen = 65536;  // bytes of one lossless-file record

// The lossless file's state, one per run. It reaches the file on unit 30 and the fatal-error path
// through the run it was made for.
struct llsrecords {
  explicit llsrecords(encrun& r);
  llsrecords(const llsrecords&) = delete;
  llsrecords& operator=(const llsrecords&) = delete;

  encrun& run;
  bitpos cur;                 // the lossless cursor
  recwriter out{llsreclen};   // first pass: the record buffer
  recwindow in{llsreclen};    // second pass: the read window
  bool failed = false;        // a fatal error was reported: nothing more is read or written
};

// The start of every pass: fill 0, next record 1; the cursor at 0 over the frame bit buffer
// (the first pass codes each frame there; the second pass's priming moves the cursor to the
// window).
void llsstartpass(llsrecords& lls, uint8_t* framebuf);

// The start of a frame in the first pass: the cursor back to the buffer's start.
inline void llsnewframe(llsrecords& lls) { lls.cur.bit = lls.cur.byte = 0; }

// final false: appends the frame coded so far (the cursor's byte position, and the partial byte
// when the coder did not align) to the file; nothing for an empty frame. final true: writes the
// record buffer as the next record and again as the one after it; both writes are checked.
// False after a fatal error.
bool llswrite(llsrecords& lls, bool final);

// The start of the second pass: records 1 and 2 into the window, next record 3, cursor 0 on the
// window. False after the fatal read error (a file of fewer than two records).
bool llsprime(llsrecords& lls);

// The next n bits (1..32) as an unsigned value; advances, and moves the window by one record once
// the cursor has passed the first record's end. 0 after a fatal error.
uint32_t llsgetbits(llsrecords& lls, int n);

// Advances by n bits (n >= 0), moving the window like `llsgetbits`.
void llsskip(llsrecords& lls, int n);

// The next n bits (1..25) without moving. 0 after a fatal error.
inline uint32_t llspeekbits(const llsrecords& lls, int n) { return lls.failed ? 0 : peekbits(n, lls.cur); }

// Moves the read cursor to the next byte boundary (nothing when it is on one).
void llsalign(llsrecords& lls);

}  // namespace ostrel
