// Full-pel motion search of one 16x16 macroblock against a reconstructed reference luma plane,
// shared by the P and B motion estimation. Runs only in the pass that searches (pass 1).
//
// Candidates and search points are absolute positions (x, y) of a 16x16 block in the reference
// picture; a position is usable when 0 <= x <= W - 16 and 0 <= y <= H - 16. Nothing outside that
// area is read and no border extension is used. Every SAD comparison is a strict less-than, so
// ties keep the earlier candidate or point.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

struct encparams;
struct encmem;

// The candidate list: slot 0 own position, 1 left, 2 above-left, 3 above, 4 above-right,
// 5 co-located in the reference (P) or as the B list gives it, 6 spare, 7 rounded mean.
struct mvcands {
  std::array<int32_t, 8> x{};
  std::array<int32_t, 8> y{};
  std::array<int32_t, 8> valid{};  // 1 valid, 0 not
};

// A SAD slot that was not measured.
inline constexpr int32_t mvunmeasured = 268435455;

// Thresholds of the candidate phase: slot 0, slot 1, slot 7 (the mean, and the diamond's stop).
struct mvthresh {
  int32_t tz = 328, tl = 272, tm = 256;
};
inline constexpr mvthresh mvthreshp{328, 272, 256};  // P pictures: slot 0 first
inline constexpr mvthresh mvthreshb{272, 328, 256};  // B pictures: slot 1 first

// The reference of one search: the luma plane (line stride: the luma width of the kernels'
// frame size) and the largest block position x, y (W - 16, H - 16).
struct mvref {
  const uint8_t* luma = nullptr;
  int maxx = 0, maxy = 0;
};

// Candidates of P macroblock `mb` (from 1, raster order) at pixel (x, y) of context slot `slot`:
// the forward full-pel vectors of its already searched neighbours, and of the same macroblock of
// context `refslot` when that context holds a P picture.
void mvcandp(const encparams& ep, const encmem& mem, int slot, int refslot, int mb, int x, int y,
             mvcands& c);

// The rounded mean of slot 7 from slots 0, 1, 3, 4 (those still valid), in place; the own
// position when none of 1, 3, 4 is valid. Shared with the B candidate lists.
void mvmean(mvcands& c);

// Marks slots 0..5 whose position lies outside the search area invalid.
void mvrangecheck(mvcands& c, const mvref& ref);

// Measures the candidates (type 2 P: slot 0 then slot 1 first; type 3 B: slot 1 then slot 0),
// then walks the large diamond with one final small-diamond step (`mvtest`) or the repeated small
// diamond (`mvtestfast`, profile fast). Returns the SAD of the chosen position and writes it to
// (outx, outy).
int32_t mvtest(const mvref& ref, int pictype, const cblk16& cur, const mvcands& c, int32_t& outx,
               int32_t& outy, const mvthresh& t);
int32_t mvtestfast(const mvref& ref, int pictype, const cblk16& cur, const mvcands& c,
                   int32_t& outx, int32_t& outy, const mvthresh& t);

}  // namespace ostrel
