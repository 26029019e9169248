#include "encoder/bitstream/mbwriters.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "encoder/bitstream/dctwalk.h"
#include "encoder/bitstream/vlctabs.h"

namespace ostrel {
namespace {

inline void putcode(const vlc& c, bitpos& bs) { putbits(c.code, c.len, bs); }

// One motion vector component: difference d against the predictor, f_code c. Returns false when
// d lies outside the f_code's range even after one wrap.
bool putmvcomp(bitpos& bs, int32_t d, int32_t c) {
  assert(c >= 1 && c <= 9);
  const int r = c - 1;
  const int32_t f = pow2(r);
  const int32_t low = -16 * f, high = 16 * f - 1, range = 32 * f;
  if (d > high)
    d -= range;
  else if (d < low)
    d += range;
  const bool ok = d >= low && d <= high;
  if (!ok) d = ((d - low) % range + range) % range + low;  // keep the code inside Table B.10
  const int32_t t = std::abs(d) + f - 1;
  const int32_t mag = lshr(t, r);
  const vlc& code = motioncodetab[mag];
  if (mag == 0) {
    putcode(code, bs);
  } else {
    // motion_code, its sign (1 for negative) and motion_residual in one write (at most 20 bits).
    const uint32_t residual = uint32_t(t & (f - 1));
    const uint32_t v = (uint32_t(code.code) << 1 | uint32_t(d < 0)) << r | residual;
    putbits(v, code.len + 1 + r, bs);
  }
  return ok;
}

// The AC levels from scan position `from` in table t, then end of block. The codes gather in a
// word and go out 24 bits at a time (a write takes at most 32 bits less the 7 of a partial byte),
// one write for every few codes.
void putacs(bitpos& bs, const coefblk& blk, const scanorder& scan, int from, int t) {
  constexpr int chunk = 24;
  uint64_t pending = 0;  // the low `count` bits are waiting, first bit highest
  int count = 0;
  auto add = [&](uint32_t bits, int n) {
    pending = pending << n | bits;
    count += n;
    if (count >= chunk) {
      count -= chunk;
      putbits(uint32_t(pending >> count), chunk, bs);
    }
  };
  dctwalk::levels(blk, scan, from, [&](int run, int level) {
    const vlc c = dctwalk::accode(t, run, level);
    if (c.len) {
      add(uint32_t(c.code) << 1 | uint32_t(level < 0), c.len + 1);
    } else {
      const int32_t sent = std::clamp(level, -2047, 2047);
      add(uint32_t(dctescape.code) << 18 | uint32_t(run) << 12 | (uint32_t(sent) & 0xFFF),
          dctwalk::escapebits);
    }
  });
  add(dcteob[t].code, dcteob[t].len);
  putbits(uint32_t(pending), count, bs);
}

}  // namespace

void putaddrinc(bitpos& bs, int increment) {
  assert(increment >= 1);
  for (int e = (increment - 1) / 33; e > 0; --e) putcode(mbescape, bs);
  putcode(addrinctab[(increment - 1) % 33 + 1], bs);
}

int putmvs(bitpos& bs, bool forward, bool backward, std::span<const int16_t, 4> mv,
           std::span<int32_t, 4> pred, std::span<const int32_t, 4> fcode) {
  int bad = 0;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(dir == 0 ? forward : backward)) continue;
    for (int k = 2 * dir; k < 2 * dir + 2; ++k) {
      bad += !putmvcomp(bs, mv[k] - pred[k], fcode[k]);
      pred[k] = mv[k];
    }
  }
  return bad;
}

void putintrablk(bitpos& bs, bitpos* trial, const coefblk& blk, int blkno,
                 std::span<int32_t, 3> dcpred, int vlcmode, bool altscan) {
  const int32_t diff = dctwalk::dcdiff(blk, blkno, dcpred);
  const int size = bitsize(diff);
  const vlc& sc = dctwalk::dcsizecode(blkno, size);
  // dct_dc_size and dct_dc_differential in one write (at most 23 bits).
  const uint32_t dcbits = uint32_t(diff < 0 ? diff + pow2(size) - 1 : diff);
  const uint32_t dc = uint32_t(sc.code) << size | dcbits;
  const int dclen = sc.len + size;
  const scanorder& scan = dctwalk::scanof(altscan);
  putbits(dc, dclen, bs);
  putacs(bs, blk, scan, 1, dctwalk::streamtable(vlcmode));
  if (vlcmode == vlcboth) {
    assert(trial != nullptr);
    putbits(dc, dclen, *trial);
    putacs(*trial, blk, scan, 1, 1);
  }
}

void putnonintrablk(bitpos& bs, const coefblk& blk, bool altscan) {
  const scanorder& scan = dctwalk::scanof(altscan);
  const int first = blk.c[scan.raster[0]];
  int from = 0;
  if (first == 1 || first == -1) {
    putbits(uint32_t(2 | (first < 0)), dctfirstlen + 1, bs);  // 1s
    from = 1;
  }
  putacs(bs, blk, scan, from, 0);
}

}  // namespace ostrel
