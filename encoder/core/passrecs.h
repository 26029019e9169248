// The records that the pass loops keep in the run from GOP to GOP: the values of the MPEG-2
// headers, the stream writer's record buffer, the 3:2 pulldown cadence and the decoder-buffer
// model. Only the records live here, because the run holds them; what fills and reads them stays
// with its layer: `sethdrvals` and the header writers (encoder/bitstream/hdrvals.h, headers.h),
// `m2vwrite` (encoder/bitstream/m2vwrite.h), `setpulldown` (encoder/passes/pulldown.h), `vbvinit`
// and `vbvcheck` (encoder/ratecontrol/vbvcheck.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/core/records.h"

namespace ostrel {

// The values of every MPEG-2 header field above the slice layer: the set-up fills them once per
// encode (`sethdrvals`), the GOP layout and the picture coders their per-GOP and per-picture
// values.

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

// The largest bitrate that the sequence header carries, bit/s: bit_rate_value has 18 bits in units
// of 400 bit/s and bit_rate_extension is written as 0, so 262143 x 400 bit/s (104857 kbit/s).
inline constexpr int32_t maxhdrbitrate = ((1 << 18) - 1) * 400;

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

inline constexpr int m2vrecbytes = 8192;  // record length of the output file

// The stream writer's state, one per run.
struct m2vwriter {
  std::array<uint8_t, m2vrecbytes> rec{};  // bytes waiting to become the next record
  int fill = 0;                            // bytes in `rec`, 0..8191 between calls
  int64_t next = 1;                        // number of the next record to write, from 1
  // The run's stream bit counter: the GOP loops add the bits of their headers and pictures,
  // the final call the 32 of the sequence end code.
  int64_t streambits = 0;
};

// The 3:2 pulldown cadence of the pass loops, continued from GOP to GOP (encoder/passes/pulldown.h
// says how it advances).
struct pdcadence {
  std::array<int32_t, maxgoppics> pattern{};  // by temporal reference from 0; 0 past the GOP
  int32_t phase = 0;        // place of the picture laid out last in the cycle, 1..4; 0 before any
  uint32_t fields = 0;      // fields displayed before the current GOP (the GOP header's count)
  uint32_t fieldtotal = 0;  // fields of every picture laid out so far

  // The pattern entry of the picture with temporal reference `tref` (0..35).
  int32_t entry(int tref) const { return pattern[static_cast<std::size_t>(tref)]; }

  void reset() { *this = pdcadence{}; }
};

// The decoder-buffer model of the decoder-buffer check (encoder/ratecontrol/vbvcheck.h).
struct vbvstate {
  // Per coding position 1..36: the bits that leave the buffer for the picture, its coded bits +
  // 144; entry 1 also carries the sequence and GOP header bits written ahead of the GOP.
  std::array<int32_t, maxgoppics + 1> picbits{};
  int32_t fullness = 0;   // after the last accepted GOP
  int32_t lowest = 0;     // lowest fullness of the last check, right after a removal; 0 on underflow
  int32_t bufsize = 0;    // the modelled buffer in bits
  int32_t perperiod = 0;  // bits entering per picture period
  int32_t level = 1;      // MPEG level 1..3, which entry of `critical` applies
  std::array<int32_t, 4> critical{};  // critical fullness by level 1..3, scaled to the model
  int32_t redos = 0;      // redo counter of every accept-or-redo decision
  int32_t winredos = 0;   // redo counter of the three-picture window checks
  int32_t bcount = 0;     // B pictures coded so far in this attempt of the GOP
};

}  // namespace ostrel
