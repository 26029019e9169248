// The stream writer: the accepted GOPs of the pass that writes the stream become the output file
// (unit 21), the MPEG-2 video elementary stream, in whole records of 8192 bytes.
//
// Per GOP the loop leaves the sequence and GOP headers in its `hdrbuf` and each picture coder its
// picture in its own context's stream buffer; `m2vwrite` assembles them in coding order in the
// run's `streambuf` and moves them through a one-record buffer to the file. The file holds exactly
// the stream: no padding, the last record only as long as its bytes, then the sequence end code
// unless *NOSEQ_ENDCODE.
//
// Runs on the GOP loop's thread after the GOP's picture threads have ended; the reader thread
// touches none of this.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "encoder/core/passrecs.h"
#include "encoder/bitstream/hdrvals.h"

namespace ostrel {

struct encrun;

inline constexpr std::size_t streambufheadroom = 100000;    // kept when streambuf grows

// The start of the pass that writes the stream: an empty record buffer and record 1 next.
void m2vreset(m2vwriter& w);

// Appends an accepted GOP (final false) to the stream: the `hb` bytes, then the pictures in
// coding order. `list` holds one entry per picture (1..36 of them), the i-th naming the entry of
// `trefs` (from 1) of the i-th picture in coding order; that picture's bytes are the stream buffer
// of the context of slot trefs[list[i] - 1] + 1, up to its byte position.
// The final call (final true; `hb`, `list` and `trefs` unused) appends the bytes left in the record
// buffer and, unless *NOSEQ_ENDCODE, the sequence end code 00 00 01 B7, adding 32 to the bit
// counter.
// A failed record or tail write (" can't write to output file <name> (<reason>), aborting..."), or
// a `streambuf` that cannot grow, is a fatal file error (fatalfileerror: logged, shown, command
// 98); the call returns at once, the rest of the GOP not written and the writer's state as it was
// at the failure. Once the run has had a fatal file error, calls write nothing.
void m2vwrite(encrun& run, const hdrbuf& hb, std::span<const int> list, std::span<const int> trefs,
              bool final);

}  // namespace ostrel
