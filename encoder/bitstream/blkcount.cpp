/*
 * Counts the bits a coded 8x8 block would take by walking its levels in scan order with the same
 * run-level helpers and VLC tables the writers use; the intra counter also advances the DC
 * predictor.
 */
#include "encoder/bitstream/blkcount.h"

#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/dctwalk.h"
#include "encoder/bitstream/vlctabs.h"

namespace ostrel {
namespace {

// AC bits from scan position `from` in table t, end of block excluded.
int32_t acbits(const coefblk& blk, const scanorder& scan, int from, int t) {
  int32_t n = 0;
  dctwalk::levels(blk, scan, from, [&](int run, int level) { n += dctwalk::acbits(t, run, level); });
  return n;
}

constexpr int32_t dcallowance = 4;  // the DC term of a trial intra block

}  // namespace

int32_t cntnonintra(const coefblk& blk, bool altscan) {
  const scanorder& scan = dctwalk::scanof(altscan);
  const int first = blk.c[scan.raster[0]];
  // A first coefficient of +1 or -1 takes the short first-coefficient code and a sign bit, and the
  // walk resumes at position 1.
  if (first == 1 || first == -1) return dcteob[0].len + dctfirstlen + 1 + acbits(blk, scan, 1, 0);
  return dcteob[0].len + acbits(blk, scan, 0, 0);
}

int32_t cntintra(const coefblk& blk, int blkno, std::span<int32_t, 3> dcpred, int vlcmode,
                 bool altscan) {
  // dcdiff updates the predictor; a difference of -5 gives size 3.
  const int size = bitsize(dctwalk::dcdiff(blk, blkno, dcpred));
  const int t = dctwalk::streamtable(vlcmode);
  return dctwalk::dcsizecode(blkno, size).len + size + acbits(blk, dctwalk::scanof(altscan), 1, t) +
         dcteob[t].len;
}

int32_t cntintraac(const coefblk& blk, int vlcmode, bool altscan) {
  const int t = dctwalk::streamtable(vlcmode);
  return dcallowance + dcteob[t].len + acbits(blk, dctwalk::scanof(altscan), 1, t);
}

}  // namespace ostrel
