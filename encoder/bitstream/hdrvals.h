// The values of every MPEG-2 header field above the slice layer, and the buffer that holds the
// headers of one GOP.
//
// The set-up fills `hdrvals` once per encode with `sethdrvals` and refuses the encode when
// `hdrbadfield` names a value that does not fit its field. Afterwards `putseqhdr` rewrites the two
// matrix-load flags and time_code every GOP, the GOP layout writes closed_gop before `putseqhdr`,
// and each picture coder fills its own slot's per-picture values before it writes its picture.
// Picture threads touch only their own slot; the sequence-level values stay fixed while pictures
// are coded.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "encoder/core/passrecs.h"
#include "encoder/core/records.h"
#include "encoder/bitstream/bits.h"
#include "kernels/blocks.h"

namespace ostrel {

// The maximum bitrate setting that means "no maximum" (999999 kbit/s), in bit/s.
inline constexpr int32_t nomaxbitrate = 999999 * 1000;

// What the refusal of a maximum above the largest the header carries (`maxhdrbitrate`) adds to
// its range.
inline constexpr std::string_view maxratewhy = ", the most the stream header carries (999999: no maximum)";

// The largest bitrate of Main profile at MPEG level 1..3 (Main, High-1440, High), bit/s.
int32_t levelmaxbitrate(int mpeglevel);

// The bitrate the sequence header declares, bit/s: the maximum bitrate; the level's largest for
// "no maximum" and for one-pass constant quality without a maximum given.
int32_t declaredbitrate(const encparams& ep, const encflags& ef);

// The buffer into which the GOP loop writes the sequence and GOP headers of each GOP. The cursor
// points into the buffer itself, so the record is neither copied nor moved.
struct hdrbuf {
  std::array<uint8_t, 1024> bytes{};
  bitpos bp{bytes.data(), 0, 0};

  hdrbuf() = default;
  hdrbuf(const hdrbuf&) = delete;
  hdrbuf& operator=(const hdrbuf&) = delete;
  void reset() { bp.bit = bp.byte = 0; }
};

// profile_and_level_indication for MPEG level 1 (Main), 2 (High-1440) or 3 (High), chroma_format
// 1, 2 or 3 and intra_dc_precision 0..3. 4:2:2 output is signalled as 4:2:2 profile (escape codes:
// Main level, or High level for the larger pictures); 4:2:0 with 11-bit DC precision as High
// profile; everything else as Main profile.
int32_t profilelevel(int mpeglevel, int chromaformat, int dcprec);

// Frames per second of the time-code count: 30 with pulldown, else the rate rounded to the
// nearest integer (24 for 23.976, 30 for 29.97).
int32_t timecoderate(bool pulldown, double fps);

// The largest decoder-buffer size (bits) the sequence header carries.
inline constexpr int64_t maxhdrvbvbits = int64_t{1023} * 16384;

// progressive_sequence: 1 only when every frame is coded progressive (*PROGRESSIVE), *PROG_SEQ is
// set and pulldown is off (with pulldown in force after the frame-rate step).
inline bool progressivesequence(bool progressive, bool progseq, bool pulldown) {
  return progressive && progseq && !pulldown;
}

// Fills every value of the record from the run records, once per encode, after the set-up has
// fixed the sizes, the frame rate code, the maximum bitrate, `vbvbytes`, `tcstart`, the colour
// code and the pan-scan switch (after `fillpanscan`).
void sethdrvals(hdrvals& hv, const encparams& ep, const encflags& ef);

// The name of the first sequence-level value that does not fit its field or has a forbidden
// value (a zero size, bitrate or buffer, an unknown code), or an empty view when all fit. The
// set-up calls it after `sethdrvals` and refuses the encode with a clear error otherwise.
std::string_view hdrbadfield(const hdrvals& hv);

// Whether every weight of a quantiser matrix fits the sequence header's 8-bit field (1..255).
bool matrixfits(const qtable& m);

}  // namespace ostrel
