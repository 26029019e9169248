/*
 * Serialises the headers above the slice layer from hdrvals into a bit cursor. putseqhdr writes,
 * in one call, the sequence header, sequence extension, optional sequence display extension and
 * GOP header; it recomputes the two matrix-load flags and time_code each time. Each picture then
 * gets putpichdr, putpicext and, if needed, putpicdisp, all reading its slot. Under pulldown
 * putpicext rewrites the slot's top_field_first and repeat_first_field, so putpicdisp, which
 * counts offsets from repeat_first_field, must follow it. Every header begins at a byte-aligned
 * start code, and every field is asserted to fit its width.
 */
#include "encoder/bitstream/headers.h"

#include <cassert>

#include "encoder/bitstream/vlctabs.h"

namespace ostrel {
namespace {

// Each of these 32-bit start codes is written only after byte alignment.
constexpr uint32_t picture_start_code = 0x00000100;
constexpr uint32_t sequence_header_code = 0x000001B3;
constexpr uint32_t extension_start_code = 0x000001B5;
constexpr uint32_t group_start_code = 0x000001B8;
// extension_start_code_identifier
constexpr uint32_t sequence_extension_id = 1;
// These identifiers fill the 4 bits after extension_start_code.
constexpr uint32_t sequence_display_extension_id = 2;
constexpr uint32_t picture_display_extension_id = 7;
constexpr uint32_t picture_coding_extension_id = 8;

// A header field: the value must fit its n bits.
void field(int64_t value, int n, bitpos& bp) {
  // Negative values are rejected here, so signed fields go through putbits directly.
  assert(value >= 0 && value < (int64_t{1} << n));
  putbits(uint32_t(value), n, bp);
}

void marker(bitpos& bp) { putbits(1, 1, bp); }

void startcode(uint32_t code, bitpos& bp) {
  // A start code must begin on a byte boundary.
  alignbits(bp);
  putbits(code, 32, bp);
}

// 64 weights of a matrix in zigzag order, 8 bits each.
void putmatrix(const qtable& m, bitpos& bp) {
  // zigzagraster gives the raster index of each zigzag position.
  for (uint8_t raster : zigzagraster) field(m.w[raster], 8, bp);
}

// When the matrix matches the default, its load flag is 0 and its weights are not sent.
bool isdefintra(const qtable& m) {
  for (int i = 0; i < 64; ++i) {
    if (m.w[i] != defintramatrix[i]) return false;
  }
  return true;
}

bool isdefnonintra(const qtable& m) {
  for (uint16_t w : m.w) {
    if (w != 16) return false;
  }
  return true;
}

const pichdr& slotof(const hdrvals& hv, int slot) {
  assert(slot >= 1 && slot <= picslots);
  return hv.pic[slot];
}

}  // namespace

// Packs hours in 5 bits, minutes and seconds in 6, a marker bit at bit 12, pictures in 6, and
// drop_frame_flag at bit 24. For example, without pulldown, with tcstart 0, rate 30 and framesdone
// 90, n=90 gives 00:00:03 and picture 0.
int32_t timecode(const hdrvals& hv, int32_t framesdone, uint32_t fieldsdone) {
  int64_t n;
  int64_t rate;
  int32_t drop;
  if (!hv.pulldown) {
    n = int64_t{hv.tcstart} + framesdone;
    rate = hv.tcrate;
    drop = 0;
  } else {
    // Drop-frame count of the frames displayed so far: two picture numbers are skipped at every
    // minute except each tenth (18 every 17982 frames).
    const int64_t k = fieldsdone / 2;
    // Here k=1800 gives n=1802, which is 00:01:00 and picture 2; k=17982 gives n=18000, exactly
    // ten minutes. For k below 2, the term (k%17982-2)/1798 truncates to 0.
    n = hv.tcstart + k + 18 * (k / 17982) + 2 * ((k % 17982 - 2) / 1798);
    rate = 30;
    drop = 1;
  }
  assert(rate >= 1 && rate <= 60);  // the set-up refuses other rates (hdrbadfield)
  const int64_t pictures = n % rate;
  const int64_t t = n / rate;
  // Hours wrap at 24.
  const int64_t seconds = t % 60, minutes = t / 60 % 60, hours = t / 3600 % 24;
  return int32_t(drop << 24 | hours << 19 | minutes << 13 | 1 << 12 | seconds << 6 | pictures);
}

void putseqhdr(hdrvals& hv, const qtable& intramatrix, const qtable& nonintramatrix,
               int32_t framesdone, uint32_t fieldsdone, bitpos& bp) {
  // These flags are recomputed on every call because the matrices may change from one GOP to the
  // next.
  hv.load_intra_quantiser_matrix = isdefintra(intramatrix) ? 0 : 1;
  hv.load_non_intra_quantiser_matrix = isdefnonintra(nonintramatrix) ? 0 : 1;

  startcode(sequence_header_code, bp);
  field(hv.horizontal_size_value, 12, bp);
  field(hv.vertical_size_value, 12, bp);
  field(hv.aspect_ratio_information, 4, bp);
  field(hv.frame_rate_code, 4, bp);
  field(hv.bit_rate_value, 18, bp);
  marker(bp);
  field(hv.vbv_buffer_size_value, 10, bp);
  field(hv.constrained_parameters_flag, 1, bp);
  field(hv.load_intra_quantiser_matrix, 1, bp);
  if (hv.load_intra_quantiser_matrix) putmatrix(intramatrix, bp);
  field(hv.load_non_intra_quantiser_matrix, 1, bp);
  if (hv.load_non_intra_quantiser_matrix) putmatrix(nonintramatrix, bp);

  startcode(extension_start_code, bp);
  field(sequence_extension_id, 4, bp);
  field(hv.profile_and_level_indication, 8, bp);
  field(hv.progressive_sequence, 1, bp);
  field(hv.chroma_format, 2, bp);
  field(hv.horizontal_size_extension, 2, bp);
  field(hv.vertical_size_extension, 2, bp);
  field(hv.bit_rate_extension, 12, bp);
  marker(bp);
  field(hv.vbv_buffer_size_extension, 8, bp);
  field(hv.low_delay, 1, bp);
  field(hv.frame_rate_extension_n, 2, bp);
  field(hv.frame_rate_extension_d, 5, bp);

  if (hv.seqdisplay) {
    startcode(extension_start_code, bp);
    field(sequence_display_extension_id, 4, bp);
    field(hv.video_format, 3, bp);
    field(hv.colour_description, 1, bp);
    if (hv.colour_description) {
      field(hv.colour_primaries, 8, bp);
      field(hv.transfer_characteristics, 8, bp);
      field(hv.matrix_coefficients, 8, bp);
    }
    field(hv.display_horizontal_size, 14, bp);
    marker(bp);
    field(hv.display_vertical_size, 14, bp);
  }

  startcode(group_start_code, bp);
  // time_code is kept in hv as well as written.
  hv.time_code = timecode(hv, framesdone, fieldsdone);
  field(hv.time_code, 25, bp);
  field(hv.closed_gop, 1, bp);
  field(hv.broken_link, 1, bp);
  alignbits(bp);
}

void putpichdr(const hdrvals& hv, int type, int slot, bitpos& bp) {
  const pichdr& p = slotof(hv, slot);
  // Type is 1 to 3 (I, P, B), and it must equal the type the slot holds.
  assert(type >= 1 && type <= 3 && p.picture_coding_type == type);
  startcode(picture_start_code, bp);
  field(p.temporal_reference, 10, bp);
  field(p.picture_coding_type, 3, bp);
  field(p.vbv_delay, 16, bp);
  // P pictures carry forward vector fields; B pictures add backward ones.
  if (type == 2 || type == 3) {
    field(p.full_pel_forward_vector, 1, bp);
    field(p.forward_f_code, 3, bp);
  }
  if (type == 3) {
    field(p.full_pel_backward_vector, 1, bp);
    field(p.backward_f_code, 3, bp);
  }
  putbits(0, 1, bp);  // extra_bit_picture
}

void putpicext(hdrvals& hv, int slot, int pdentry, bitpos& bp) {
  assert(slot >= 1 && slot <= picslots);
  pichdr& p = hv.pic[slot];
  // Bit 0 of pdentry is top_field_first and bit 1 is repeat_first_field; pdentry 2, for example,
  // gives 0 and 1.
  if (hv.pulldown) {
    p.top_field_first = pdentry & 1;
    p.repeat_first_field = pdentry >> 1 & 1;
  }
  startcode(extension_start_code, bp);
  field(picture_coding_extension_id, 4, bp);
  field(p.f_code[0][0], 4, bp);
  field(p.f_code[0][1], 4, bp);
  field(p.f_code[1][0], 4, bp);
  field(p.f_code[1][1], 4, bp);
  field(p.intra_dc_precision, 2, bp);
  field(p.picture_structure, 2, bp);
  field(p.top_field_first, 1, bp);
  field(p.frame_pred_frame_dct, 1, bp);
  field(p.concealment_motion_vectors, 1, bp);
  field(p.q_scale_type, 1, bp);
  field(p.intra_vlc_format, 1, bp);
  field(p.alternate_scan, 1, bp);
  field(p.repeat_first_field, 1, bp);
  field(p.chroma_420_type, 1, bp);
  field(p.progressive_frame, 1, bp);
  field(p.composite_display_flag, 1, bp);
}

void putpicdisp(const hdrvals& hv, int slot, int16_t hoffset, int16_t voffset, bool listed,
                bitpos& bp) {
  // Nothing is written with pan-scan off, or when both offsets are zero and the picture is not
  // listed.
  if (!hv.panscan || (hoffset == 0 && voffset == 0 && !listed)) return;
  const pichdr& p = slotof(hv, slot);
  // One offset pair is written in a progressive sequence, three when the first field repeats, and
  // two otherwise.
  const int offsets = hv.progressive_sequence ? 1 : p.repeat_first_field ? 3 : 2;
  startcode(extension_start_code, bp);
  field(picture_display_extension_id, 4, bp);
  for (int i = 0; i < offsets; ++i) {
    // The cast keeps the 16-bit two's complement form; for example, -8 is written as 0xFFF8.
    putbits(uint16_t(hoffset), 16, bp);  // frame_centre_horizontal_offset, signed
    marker(bp);
    putbits(uint16_t(voffset), 16, bp);  // frame_centre_vertical_offset, signed
    marker(bp);
  }
  alignbits(bp);
}

}  // namespace ostrel
