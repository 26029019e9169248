// Writers of the MPEG-2 headers above the slice layer: the headers that open every GOP (sequence
// header and extensions, GOP header) and those that open every picture (picture header, picture
// coding extension, picture display extension). Every value comes from `hdrvals`; a value wider
// than its field is a programming error caught by an assert, never a wrapped field.
#pragma once

#include <cstdint>

#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/hdrvals.h"
#include "kernels/blocks.h"

namespace ostrel {

// time_code of a GOP (drop_frame_flag, hours, minutes, marker, seconds, pictures) from the start
// in `hv`: without pulldown the frames of this pass coded before the GOP count at `tcrate`; with
// pulldown the fields displayed before the GOP count as drop-frame time at 30 frames a second.
int32_t timecode(const hdrvals& hv, int32_t framesdone, uint32_t fieldsdone);

// The headers that open a GOP: sequence_header (with the matrices in use, in zigzag order, when
// they differ from the defaults), sequence_extension, sequence_display_extension when
// `hv.seqdisplay`, group_of_pictures_header. Decides and stores the two load flags and time_code.
// Ends byte-aligned. Normally written at the start of `hdrbuf`; the matrices must fit (matrixfits).
void putseqhdr(hdrvals& hv, const qtable& intramatrix, const qtable& nonintramatrix,
               int32_t framesdone, uint32_t fieldsdone, bitpos& bp);

// picture_header of `slot`, type 1 I, 2 P, 3 B (the slot's picture_coding_type must agree); the
// type decides which f_code pairs are written. Aligns first.
void putpichdr(const hdrvals& hv, int type, int slot, bitpos& bp);

// picture_coding_extension of `slot`. With pulldown, first sets the slot's top_field_first and
// repeat_first_field from bits 0 and 1 of `pdentry`, the pulldown pattern entry of the slot's
// temporal reference (ignored without pulldown). Aligns first; does not end aligned.
void putpicext(hdrvals& hv, int slot, int pdentry, bitpos& bp);

// picture_display_extension of the picture in `slot` whose source frame has the pan-scan offsets
// `hoffset`, `voffset` (1/16 sample) and is listed or not in the pan-scan list. Written only with
// pan-scan on and a frame that has an offset or is listed: one frame-centre offset in a progressive
// sequence, else three when the slot repeats its first field and two otherwise. Ends aligned.
void putpicdisp(const hdrvals& hv, int slot, int16_t hoffset, int16_t voffset, bool listed,
                bitpos& bp);

}  // namespace ostrel
