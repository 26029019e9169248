// Writers of the macroblock-layer elements that have codes of their own: the macroblock address
// increment, the motion vectors and the coefficients of intra and non-intra 8x8 blocks. The
// picture coders write every other slice and macroblock field themselves with `putbits` and the
// tables of vlctabs.h.
//
// The writers keep no state: the cursors, predictors and per-picture choices live in the picture
// being coded and are passed in. Several picture threads call them at once on different pictures.
// Stream space is not checked here: the picture coders keep at least 8192 bytes free before each
// macroblock.
#pragma once

#include <cstdint>
#include <span>

#include "encoder/bitstream/bits.h"
#include "kernels/blocks.h"

namespace ostrel {

// Intra VLC modes of a picture: 0 table B.14, 1 table B.15, 2 both (B.14 into the picture stream,
// B.15 into the trial stream; the I picture coder keeps the shorter one).
enum intravlcmode : int { vlcb14 = 0, vlcb15 = 1, vlcboth = 2 };

// macroblock_address_increment (increment >= 1): one macroblock_escape per 33 beyond 33, then the
// Table B.1 code of the rest.
void putaddrinc(bitpos& bs, int increment);

// The motion vectors of one frame-predicted macroblock: for each direction whose flag is set
// (forward, then backward), the horizontal and then the vertical half-pel component as motion_code
// and motion_residual against the predictors, which then take the vector.
// mv, pred and fcode are ordered forward horizontal, forward vertical, backward horizontal,
// backward vertical (f_code[0][0], f_code[0][1], f_code[1][0], f_code[1][1]; each 1..9).
// The picture coders call it once for the picture stream and, while the two-pass database is
// written, again for the database record with the saved vectors, the database's own predictors
// and the saved f_codes.
// Returns the number of components whose difference the f_codes cannot express even after the
// wrap into the f_code's range (0 in a correct encode). Such a component is written reduced modulo
// the range, so the stream stays decodable; the caller reports the internal error
// (`mverrstream` for the picture stream, `mverrdbs` for the database record).
int putmvs(bitpos& bs, bool forward, bool backward, std::span<const int16_t, 4> mv,
           std::span<int32_t, 4> pred, std::span<const int32_t, 4> fcode);

inline constexpr const char* mverrstream =
    "*** INTERNAL ERROR ***  | routine putmv1 - invalid motion vector";
inline constexpr const char* mverrdbs =
    "*** INTERNAL ERROR ***  | routine putmv2 - invalid motion vector";

// An intra block, block number 1..12 (1-4 luminance; 5, 7, 9, 11 Cb; 6, 8, 10, 12 Cr): the DC
// difference against the predictor of its colour component (dcpred: luminance, Cb, Cr, relative
// to mid-grey), which then takes the block's DC level; the AC levels in the picture's scan by the
// table of `vlcmode`; end of block. With vlcmode 2 the DC goes into both streams, the AC and end of
// block by B.14 into `bs` and by B.15 into `*trial` (which must then be given).
// Levels beyond +-2047 are sent as +-2047 (the 12-bit escape cannot carry them).
void putintrablk(bitpos& bs, bitpos* trial, const coefblk& blk, int blkno,
                 std::span<int32_t, 3> dcpred, int vlcmode, bool altscan);

// A non-intra block with at least one non-zero level: the levels of all 64 scan positions by table
// B.14 (a first level of +-1 at position 1 by its short code 1s), then end of block.
void putnonintrablk(bitpos& bs, const coefblk& blk, bool altscan);

}  // namespace ostrel
