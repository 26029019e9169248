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

#include "encoder/core/records.h"
#include "encoder/bitstream/bits.h"
#include "kernels/blocks.h"

namespace ostrel {

// picture_header and picture_coding_extension values of one picture slot.
struct pichdr {
  // picture_header
  int32_t temporal_reference = 0;        // display index in the GOP from 0 (picture coder)
  int32_t picture_coding_type = 1;       // 1 I, 2 P, 3 B (picture coder)
  int32_t vbv_delay = 0xFFFF;
  int32_t full_pel_forward_vector = 0;
  int32_t forward_f_code = 7;
  int32_t full_pel_backward_vector = 0;
  int32_t backward_f_code = 7;
  // picture_coding_extension
  int32_t f_code[2][2] = {{15, 15}, {15, 15}};  // [forward, backward][horizontal, vertical] (picture coder)
  int32_t intra_dc_precision = 0;
  int32_t picture_structure = 3;         // frame picture
  int32_t top_field_first = 1;
  int32_t frame_pred_frame_dct = 1;      // picture coder
  int32_t concealment_motion_vectors = 0;
  int32_t q_scale_type = 1;              // the non-linear quantiser_scale
  int32_t intra_vlc_format = 0;          // picture coder
  int32_t alternate_scan = 0;            // picture coder
  int32_t repeat_first_field = 0;        // `putpicext` with pulldown
  int32_t chroma_420_type = 1;           // picture coder: progressive_frame for 4:2:0, else 0
  int32_t progressive_frame = 1;         // picture coder
  int32_t composite_display_flag = 0;
};

// Picture slots: a picture's slot is its display position in the GOP from 1 (temporal_reference
// + 1); one more than the longest GOP of 36 pictures.
inline constexpr int picslots = 37;

// The maximum bitrate setting that means "no maximum" (999999 kbit/s), in bit/s.
inline constexpr int32_t nomaxbitrate = 999999 * 1000;

// The largest maximum bitrate that the sequence header carries, kbit/s: bit_rate_value has 18
// bits in units of 400 bit/s and bit_rate_extension is written as 0, so 262143 x 400 bit/s.
inline constexpr int32_t maxheaderkbits = static_cast<int32_t>(int64_t{(1 << 18) - 1} * 400 / 1000);
// What the refusal of a larger maximum adds to its range.
inline constexpr std::string_view maxratewhy = ", the most the stream header carries (999999: no maximum)";

// The largest bitrate of Main profile at MPEG level 1..3 (Main, High-1440, High), bit/s.
int32_t levelmaxbitrate(int mpeglevel);

// The bitrate the sequence header declares, bit/s: the maximum bitrate; the level's largest for
// "no maximum" and for one-pass constant quality without a maximum given.
int32_t declaredbitrate(const encparams& ep, const encflags& ef);

struct hdrvals {
  // sequence_header (the two load flags are decided by `putseqhdr` every GOP)
  int32_t horizontal_size_value = 0;
  int32_t vertical_size_value = 0;
  int32_t aspect_ratio_information = 0;
  int32_t frame_rate_code = 0;
  int32_t bit_rate_value = 0;
  int32_t vbv_buffer_size_value = 0;
  int32_t constrained_parameters_flag = 0;
  int32_t load_intra_quantiser_matrix = 0;
  int32_t load_non_intra_quantiser_matrix = 0;
  // sequence_extension
  int32_t profile_and_level_indication = 0;
  int32_t progressive_sequence = 0;
  int32_t chroma_format = 1;
  int32_t horizontal_size_extension = 0;
  int32_t vertical_size_extension = 0;
  int32_t bit_rate_extension = 0;
  int32_t vbv_buffer_size_extension = 0;
  int32_t low_delay = 0;
  int32_t frame_rate_extension_n = 0;
  int32_t frame_rate_extension_d = 0;
  // sequence_display_extension, sent when `seqdisplay` is set (a colour setting above 0)
  bool seqdisplay = false;
  int32_t video_format = 5;
  int32_t colour_description = 1;
  int32_t colour_primaries = 0;
  int32_t transfer_characteristics = 0;
  int32_t matrix_coefficients = 0;
  int32_t display_horizontal_size = 0;
  int32_t display_vertical_size = 0;
  // group_of_pictures_header (time_code is formed by `putseqhdr` every GOP)
  int32_t time_code = 0;
  int32_t closed_gop = 0;   // the GOP layout's value for this GOP; cleared after the GOP
  int32_t broken_link = 0;
  // time-code counting: the start in frames, frames per second of the count, 3:2 pulldown
  // (drop-frame counting at 30 over the displayed fields)
  int32_t tcstart = 0;
  int32_t tcrate = 25;
  bool pulldown = false;
  // picture_display_extension: pan-scan offsets are written for the frames that carry them
  bool panscan = false;
  // per picture slot 1..37; entry 0 is unused
  std::array<pichdr, picslots + 1> pic{};
};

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

// The largest maximum bitrate (bit/s) and decoder-buffer size (bits) the sequence header carries.
inline constexpr int64_t maxhdrbitrate = int64_t{262143} * 400;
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
