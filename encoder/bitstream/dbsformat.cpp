/*
 * Builds the pieces of the two-pass database stream: the layout an encode's parameters give, and
 * the GOP header's byte count and writer. A picture record is written as its head, then the AQ
 * classes, then one putdbsmb call per macroblock in raster order sharing the caller's four vector
 * predictors, then the aligned end with the size.
 */
#include "encoder/bitstream/dbsformat.h"

#include <algorithm>
#include <cassert>

#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"

namespace ostrel {

dbslayout dbslayoutfor(const encparams& ep, const encflags& ef) {
  dbslayout lay;
  lay.mbcols = ep.mbcols;
  lay.mbrows = ep.mbrows;
  lay.pulldown = ef.pulldown;
  lay.matrices = ef.adaptmat || ep.lumgain > 0;
  lay.aq = ef.aqon;
  // For example, 10 slots give 9 pictures, and 50 slots are capped at 36.
  lay.maxpics = std::clamp(ep.ctxslots - 1, 1, dbsmaxpics);
  return lay;
}

std::size_t dbsgophdrbytes(const dbslayout& lay, int n) {
  const auto un = static_cast<std::size_t>(n);
  // For n = 3 and 36 rows: 3 + 9 + 4 + 432 = 448 bytes; the 256 matrix bytes are 2 x 64 entries of
  // 2 bytes.
  std::size_t bytes = 3 + 3 * un + 4 + 4 * un * static_cast<std::size_t>(lay.mbrows);
  if (lay.pulldown) bytes += un + 4;
  if (lay.matrices) bytes += 256;
  return bytes;
}

void putdbsgophdr(bitpos& bp, const dbslayout& lay, const dbsgophdr& g) {
  const int n = g.npics;
  assert(n >= 1 && n <= dbsmaxpics && lay.mbrows >= 1 && lay.mbrows <= maxmbrows);
  putbits(uint32_t(n), 8, bp);
  putbits(uint32_t(g.bcount), 8, bp);
  putbits(uint32_t(g.closedgop & 1), 8, bp);
  // All n entries of each list in turn: coding list, types, temporal references.
  for (const auto* list : {&g.list, &g.types, &g.trefs})
    for (int i = 0; i < n; ++i) putbits(uint32_t((*list)[i]), 8, bp);
  if (lay.pulldown) {
    for (int i = 0; i < n; ++i) putbits(uint32_t(g.pattern[i]), 8, bp);
    putbits(uint32_t(g.fieldcount), 32, bp);
  }
  putbits(uint32_t(g.actindex), 32, bp);
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < lay.mbrows; ++r) putbits(uint32_t(g.rowact[i][r]), 32, bp);
  if (lay.matrices) {
    for (uint16_t w : g.intra.w) putbits(w, 16, bp);
    for (uint16_t w : g.inter.w) putbits(w, 16, bp);
  }
}

void putdbspichead(bitpos& bp, int pictype, int32_t lumasum, int32_t fieldpct, bool altscan,
                   bool interlaced, std::span<const int32_t, 4> fcode,
                   std::span<const int32_t, 4> savedfcode) {
  assert(pictype >= dbstypei && pictype <= dbstypeb);
  putbits(dbsmarker, 32, bp);
  putbits(uint32_t(lumasum), 32, bp);
  putbits(uint32_t(fieldpct), 32, bp);
  putbits(uint32_t(pictype), 4, bp);
  putbits(altscan ? dbsflagon : 0, 4, bp);
  putbits(interlaced ? dbsflagon : 0, 4, bp);
  const int dirs = pictype == dbstypep ? 2 : pictype == dbstypeb ? 4 : 0;
  for (const auto codes : {fcode, savedfcode})
    for (int k = 0; k < dirs; ++k) {
      assert(codes[k] >= 1 && codes[k] <= 9);
      putbits(uint32_t(codes[k]), 4, bp);
    }
}

int putdbsmb(bitpos& bp, int pictype, const mbinfo& mb, bool rowstart, std::span<int32_t, 4> pred,
             std::span<const int32_t, 4> savedfcode) {
  const uint32_t dct = mb.dcttype != 0;
  if (pictype == dbstypei) {
    putbits(dct, 1, bp);
    return 0;
  }
  const bool b = pictype == dbstypeb;
  if (rowstart) std::fill(pred.begin(), pred.end(), 0);
  const bool bwd = b && mb.bwd;
  // dct_type, skipped, forward, [backward,] mode, intra decision: one write of 6 or 7 bits.
  uint32_t flags = dct << 1 | uint32_t(mb.skipped);
  flags = flags << 1 | uint32_t(mb.fwd);
  if (b) flags = flags << 1 | uint32_t(bwd);
  flags = flags << 2 | (mb.mode & 3u);
  flags = flags << 1 | uint32_t(mb.intra);
  putbits(flags, b ? 7 : 6, bp);

  // A skipped P macroblock counts as type 0, so the reset below clears the predictors.
  const uint8_t type = mb.skipped ? 0 : mb.mbtype;
  if (mb.skipped && b) return 0;  // the predictors stay; the reader repeats the vectors before
  if (!mb.skipped) {
    const vlc& code = mbtypetab[static_cast<std::size_t>(pictype - 1)][type & 31];
    assert(code.len > 0);
    putbits(code.code, code.len, bp);
  }
  const int bad = putmvs(bp, mb.fwd, bwd, mb.savedmv, pred, savedfcode);
  // Intra, or in P no forward bit, clears all four predictors after the vectors are written.
  const bool reset = (type & mbintra) || (!b && !(type & mbforward));
  if (reset) std::fill(pred.begin(), pred.end(), 0);
  return bad;
}

void putdbspicend(bitpos& bp, int32_t sizebytes) {
  // The size lands on a byte boundary, so it fills the record's last four bytes.
  alignbits(bp);
  putbits(uint32_t(sizebytes), 32, bp);
}

}  // namespace ostrel
