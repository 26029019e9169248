// The walk over a block's levels in scan order that the block writers and the bit counters share,
// so that a counted block and a written block can never disagree about what is coded.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "encoder/bitstream/vlctabs.h"
#include "kernels/blocks.h"

namespace ostrel::dctwalk {

inline const uint8_t* scanof(bool altscan) {
  return altscan ? alternateraster.data() : zigzagraster.data();
}

// Calls f(run, level) for every non-zero level at scan positions from..63 (counted from 0), with
// run the number of zero levels before it since the previous non-zero one (or since `from`).
template <class F>
inline void levels(const coefblk& blk, const uint8_t* scan, int from, F&& f) {
  int run = 0;
  for (int k = from; k < 64; ++k) {
    const int level = blk.c[scan[k]];
    if (level == 0) {
      ++run;
      continue;
    }
    f(run, level);
    run = 0;
  }
}

// The code of (run, abs(level)) in table t (0 = B.14, 1 = B.15); len 0 when the pair needs the escape.
inline vlc accode(int t, int run, int level) {
  const int a = std::abs(level);
  if (run > 31 || a > dctmaxlevel[run]) return vlc{0, 0};
  return dcttab[t][dctrunoff[run] + a - 1];
}

// Escape: 0000 01, the run in 6 bits, the level in 12 bits two's complement: 24 bits.
inline constexpr int escapebits = 24;

// Bits of one (run, level) pair in table t, sign included.
inline int acbits(int t, int run, int level) {
  const vlc c = accode(t, run, level);
  return c.len ? c.len + 1 : escapebits;
}

// The DC predictor of block number 1..12 (1-4 luminance; odd 5-11 Cb; even 6-12 Cr) as an index
// 0, 1, 2 of the three predictors; -1 for any other number, which then codes a difference of 0.
inline int dcindex(int blkno) {
  static constexpr int8_t idx[13] = {-1, 0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 1, 2};
  return blkno >= 0 && blkno <= 12 ? idx[blkno] : -1;
}

// The DC difference of an intra block against its component's predictor, which then takes the
// block's DC level; 0 for a block number outside 1..12.
inline int32_t dcdiff(const coefblk& blk, int blkno, std::span<int32_t, 3> dcpred) {
  const int p = dcindex(blkno);
  if (p < 0) return 0;
  const int32_t diff = blk.c[0] - dcpred[p];
  dcpred[p] = blk.c[0];
  return diff;
}

// The size table of a block's DC: B.12 for block numbers up to 4, B.13 above.
inline const vlc& dcsizecode(int blkno, int size) {
  assert(size >= 0 && size <= 11);  // intra DC levels have at most 11 bits
  return blkno <= 4 ? dcsizelumtab[size] : dcsizechromtab[size];
}

// Intra VLC mode to the table of the picture stream: B.15 for mode 1, B.14 for modes 0 and 2.
inline int streamtable(int vlcmode) { return vlcmode == 1 ? 1 : 0; }

}  // namespace ostrel::dctwalk
