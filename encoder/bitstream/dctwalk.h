// The walk over a block's levels in scan order that the block writers and the bit counters share,
// so that a counted block and a written block can never disagree about what is coded.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/bitstream/vlctabs.h"
#include "kernels/blocks.h"

namespace ostrel::dctwalk {

inline const scanorder& scanof(bool altscan) { return altscan ? alternateorder : zigzagorder; }

// Bit i set when the level at raster index i is not zero: the plain form, and the SSE2 form
// beside it (the same mask; tests compare them).
inline uint64_t nonzerorasterplain(const coefblk& blk) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= uint64_t(blk.c[i] != 0) << i;
  return mask;
}

inline uint64_t nonzeroraster(const coefblk& blk) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(blk.c + 16 * k));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(blk.c + 16 * k + 8));
    const __m128i iszero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= uint64_t(~static_cast<unsigned>(_mm_movemask_epi8(iszero)) & 0xFFFFu) << (16 * k);
  }
  return mask;
#else
  return nonzerorasterplain(blk);
#endif
}

// Bit k set when the level at scan position k is not zero.
inline uint64_t nonzeroscan(const coefblk& blk, const scanorder& scan) {
  uint64_t mask = 0;
  for (uint64_t raster = nonzeroraster(blk); raster != 0; raster &= raster - 1)
    mask |= uint64_t{1} << scan.position[std::size_t(std::countr_zero(raster))];
  return mask;
}

// Calls f(run, level) for every non-zero level at scan positions from..63 (counted from 0), with
// run the number of zero levels before it since the previous non-zero one (or since `from`).
// Only the non-zero levels are visited: most blocks hold a few.
template <class F>
inline void levels(const coefblk& blk, const scanorder& scan, int from, F&& f) {
  assert(from >= 0 && from < 64);
  int next = from;
  for (uint64_t m = nonzeroscan(blk, scan) & (~uint64_t{0} << from); m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    f(k - next, int(blk.c[scan.raster[std::size_t(k)]]));
    next = k + 1;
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
