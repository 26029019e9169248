// The layout of the two-pass database: what the first pass records per GOP (`dbsgophdr`) and per
// picture (`dbspicrec`) so that the second pass repeats its decisions instead of analysing and
// searching again, and the helpers with which the GOP loops and the picture coders compose them.
//
// The file is one bit stream, most significant bit first: per GOP in stream order one GOP header,
// then the record of each of its pictures in coding order. Each piece starts and ends on a byte
// boundary.
//
// GOP header (bits): picture count n (8), B count (8), closed_gop (8); the coding list, the
// picture types and the temporal references (8 each, n entries each, coding order); with 3:2
// pulldown the pattern entries of the GOP in display order (8 each, n entries) and the fields
// displayed before the GOP (32); the GOP's activity index (32); for each picture in coding order
// the row activity of each macroblock row of its source frame (32 each); with matrices adapted per
// GOP the intra and then the non-intra matrix in use (16 each, 64 entries each, raster order).
// That is 3 + 3n + 4 + 4nR bytes, plus n + 4 with pulldown and 256 with adapted matrices.
//
// Picture record (bits): marker 0x00000101 (32), frame luma sum (32), field-macroblock percentage
// (32), picture type (4), alternate scan (4) and interlaced (4) as 0 or 15; P: stream forward
// f_codes h, v and saved forward f_codes h, v (4 each); B: the stream's four f_codes and the four
// of the saved vectors (4 each); with adaptive quantisation every macroblock's class (3 each);
// every macroblock's data (`putdbsmb`); zero bits to a byte boundary; the pass-1 size in bytes (32).
//
// A picture record of the largest picture the encoder admits stays far inside a context's
// 131,072-byte record buffer; the GOP-header buffer holds 1,048,576 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/core/records.h"
#include "encoder/bitstream/bits.h"
#include "encoder/core/picctx.h"
#include "framesource/srcring.h"
#include "kernels/blocks.h"

namespace ostrel {

inline constexpr int dbsreclen = 8192;                  // bytes of one database record
inline constexpr uint32_t dbsmarker = 0x00000101;       // first word of every picture record
inline constexpr int dbsmaxpics = 36;                   // pictures of the longest GOP
inline constexpr int dbsmaxbcount = 3;                  // B pictures between anchors, at most
inline constexpr std::size_t dbsgopbufbytes = 1048576;  // the GOP-header buffer
inline constexpr uint32_t dbsflagon = 15;               // a true flag of the picture record
inline constexpr int dbsaqbits = 3;                     // one macroblock's AQ class

// Picture types as the records carry them.
enum : int { dbstypei = 1, dbstypep = 2, dbstypeb = 3 };

// What decides the shape of the records of one encode.
struct dbslayout {
  int mbcols = 0;              // macroblocks per row (width / 16)
  int mbrows = 0;              // macroblock rows of the coded picture (height / 16), 1..80
  bool pulldown = false;       // the GOP header carries the pulldown pattern and field count
  bool matrices = false;       // the GOP header carries the adapted matrices
  bool aq = false;             // picture records carry the AQ classes
  int maxpics = dbsmaxpics;    // the longest GOP of the encode (context slots - 1), 1..36

  int mbcount() const { return mbcols * mbrows; }
};

// The layout of an encode: matrices are adapted per GOP with the adaptive-matrix setting or a
// luminance gain above 0.
dbslayout dbslayoutfor(const encparams& ep, const encflags& ef);

// One GOP header. Lists are in coding order from entry 0 (display order for the pattern).
struct dbsgophdr {
  int32_t npics = 0;      // n, 1..36
  int32_t bcount = 0;     // B pictures between anchors, 0..3
  int32_t closedgop = 0;  // 0 or 1
  std::array<int32_t, dbsmaxpics> list{};     // entry i: the temporal-reference entry (1..n) of
                                              // the i-th picture in coding order
  std::array<int32_t, dbsmaxpics> types{};    // 1 I, 2 P, 3 B
  std::array<int32_t, dbsmaxpics> trefs{};    // temporal references 0..n-1
  std::array<int32_t, dbsmaxpics> pattern{};  // pulldown: bit 0 top_field_first, bit 1 repeat_first_field
  int32_t fieldcount = 0;                     // pulldown: fields displayed before this GOP
  int32_t actindex = 0;                       // the GOP's activity index, 1..32
  std::array<std::array<int32_t, maxmbrows>, dbsmaxpics> rowact{};  // [picture][row from 0]
  qtable intra{};                             // adapted matrices, raster order, 1..255
  qtable inter{};
};

// Bytes of a GOP header of n pictures.
std::size_t dbsgophdrbytes(const dbslayout& lay, int n);

// Writes a GOP header at the cursor (the pass-1 loop, into the GOP-header buffer before the GOP's
// pictures are coded). The header's values must lie in the ranges above.
void putdbsgophdr(bitpos& bp, const dbslayout& lay, const dbsgophdr& g);

// The head of a picture record: marker, the source frame's luma sum and field-macroblock
// percentage, type, the two flags and the f_codes of the type (1..9 each; fcode and savedfcode
// ordered forward h, forward v, backward h, backward v).
void putdbspichead(bitpos& bp, int pictype, int32_t lumasum, int32_t fieldpct, bool altscan,
                   bool interlaced, std::span<const int32_t, 4> fcode,
                   std::span<const int32_t, 4> savedfcode);

// One macroblock's AQ class (0..7), appended for every macroblock in raster order after the head
// and before the first macroblock's data, when adaptive quantisation is on.
inline void putdbsaqclass(bitpos& bp, int aqclass) { putbits(uint32_t(aqclass) & 7, dbsaqbits, bp); }

// One macroblock's data, from its record in `mb`:
//   I: dct_type (1).
//   P: dct_type, skipped, forward (1 each), mode (2), intra decision (1); when not skipped the
//      Table B.3 code of the macroblock_type bits; when forward the saved forward vector.
//   B: dct_type, skipped, forward, backward (1 each), mode (2), intra decision (1); when not
//      skipped the Table B.4 code, then the saved forward and backward vectors of the directions
//      set.
// Vectors are coded as the stream codes them, against the record's own predictors `pred` (forward
// h, v, backward h, v) with the saved f_codes. The predictors are reset here exactly as the reader
// resets them: all four at a row start (`rowstart`, the first macroblock of each row); after an
// intra macroblock; in P pictures also after one whose macroblock_type has no forward bit
// (skipped ones included). A skipped B macroblock leaves them as they are; its vectors are not
// stored (the reader gives it those of the macroblock before).
// Returns the number of vector components the saved f_codes cannot express (0 in a correct
// encode; the caller shows `mverrdbs`).
int putdbsmb(bitpos& bp, int pictype, const mbinfo& mb, bool rowstart, std::span<int32_t, 4> pred,
             std::span<const int32_t, 4> savedfcode);

// The end of a picture record: zero bits to a byte boundary, then the pass-1 size in bytes.
// Afterwards the record's byte position is its length.
void putdbspicend(bitpos& bp, int32_t sizebytes);

}  // namespace ostrel
