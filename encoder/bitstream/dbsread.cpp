// The two-pass database's reader: the read window, the GOP header and the picture records.
#include <algorithm>
#include <cassert>
#include <string_view>

#include "encoder/core/fatalio.h"
#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/vlctabs.h"

namespace ostrel {

namespace {

constexpr std::string_view readerror = " can't read from dbs file, aborting...";
constexpr int32_t windowbits = 8 * dbsreclen;  // bits of one record
constexpr int typelook = 6;                    // longest macroblock_type code of Tables B.3, B.4
constexpr int motionlook = 11;                 // longest motion_code of Table B.10 with its sign

// Look-ahead decoding tables, built once from the writers' tables so that both sides always agree.
// An entry of length 0 starts no code.
struct typeentry {
  uint8_t bits = 0;  // macroblock_type bits
  uint8_t len = 0;
};
struct motionentry {
  int8_t code = 0;  // motion_code with its sign, -16..16
  uint8_t len = 0;  // bits of the code including the sign
};
struct lookahead {
  std::array<std::array<typeentry, 1 << typelook>, 2> mbtype{};  // P, B
  std::array<motionentry, 1 << motionlook> motion{};
};

void spread(auto& table, int look, uint32_t code, int len, const auto& entry) {
  const int free = look - len;
  const uint32_t base = code << free;
  for (uint32_t j = 0; j < (1u << free); ++j) {
    assert(table[base + j].len == 0);  // the codes are prefix-free
    table[base + j] = entry;
  }
}

const lookahead& tables() {
  static const lookahead t = [] {
    lookahead l;
    for (int p = 0; p < 2; ++p)
      for (int bits = 0; bits < 32; ++bits) {
        const vlc& c = mbtypetab[static_cast<std::size_t>(p + 1)][static_cast<std::size_t>(bits)];
        if (c.len) spread(l.mbtype[p], typelook, c.code, c.len, typeentry{uint8_t(bits), c.len});
      }
    spread(l.motion, motionlook, motioncodetab[0].code, motioncodetab[0].len,
           motionentry{0, motioncodetab[0].len});
    for (int m = 1; m <= 16; ++m) {
      const vlc& c = motioncodetab[static_cast<std::size_t>(m)];
      const auto len = uint8_t(c.len + 1);
      spread(l.motion, motionlook, uint32_t(c.code) << 1, len, motionentry{int8_t(m), len});
      spread(l.motion, motionlook, uint32_t(c.code) << 1 | 1, len, motionentry{int8_t(-m), len});
    }
    return l;
  }();
  return t;
}

// The fatal read error, once; the reader stops.
bool damaged(dbsrecords& db) {
  if (!db.failed) {
    fatalfileerror(db.run, readerror);
    db.failed = true;
  }
  return false;
}

// Moves the window once more than a record's bits have been consumed, so that a read never starts
// beyond the first record's end and its four-byte load stays inside the window.
void refill(dbsrecords& db) {
  if (db.consumed <= windowbits) return;
  if (!db.in.advance(db.run.files[encunit::dbs])) {
    damaged(db);
    return;
  }
  db.consumed -= windowbits;
  db.rd.byte -= dbsreclen;
}

// n bits (n + bit position <= 32).
uint32_t take(dbsrecords& db, int n) {
  const uint32_t v = getbits(n, db.rd);
  db.consumed += n;
  refill(db);
  return v;
}

uint32_t peek(const dbsrecords& db, int n) { return db.failed ? 0 : peekbits(n, db.rd); }

int32_t getint(dbsrecords& db, int n) { return static_cast<int32_t>(dbsgetbits(db, n)); }

bool flagvalue(uint32_t v) { return v == 0 || v == dbsflagon; }

}  // namespace

bool dbsdamaged(dbsrecords& db) { return damaged(db); }

bool dbsprime(dbsrecords& db) {
  db.failed = false;
  db.consumed = 0;
  db.rd = {db.in.data(), 0, 0};
  if (!db.in.prime(db.run.files[encunit::dbs])) return damaged(db);
  return true;
}

uint32_t dbsgetbits(dbsrecords& db, int n) {
  assert(n >= 1 && n <= 32);
  if (db.failed) return 0;
  if (n + db.rd.bit <= 32) return take(db, n);
  // A long field at an odd bit position: two reads, the window may move between them.
  const uint32_t high = take(db, 16);
  const uint32_t low = db.failed ? 0 : take(db, n - 16);
  return db.failed ? 0 : high << (n - 16) | low;
}

void dbsskip(dbsrecords& db, int n) {
  assert(n >= 0);
  // At most 32 bits a step, so that the window keeps up with the cursor.
  for (; n > 0 && !db.failed; n -= 32) {
    const int step = n < 32 ? n : 32;
    skipbits(step, db.rd);
    db.consumed += step;
    refill(db);
  }
}

bool readdbsgop(dbsrecords& db, const dbslayout& lay, dbsgophdr& g) {
  assert(lay.mbrows >= 1 && lay.mbrows <= maxmbrows);
  if (db.failed) return false;
  g.npics = getint(db, 8);
  g.bcount = getint(db, 8);
  g.closedgop = getint(db, 8);
  const int n = g.npics;
  if (n < 1 || n > std::min(lay.maxpics, dbsmaxpics) || g.bcount > dbsmaxbcount || g.closedgop > 1)
    return damaged(db);

  uint64_t seenlist = 0, seentref = 0;
  for (int i = 0; i < n; ++i) {
    g.list[i] = getint(db, 8);
    if (g.list[i] < 1 || g.list[i] > n || (seenlist >> g.list[i] & 1)) return damaged(db);
    seenlist |= uint64_t{1} << g.list[i];
  }
  for (int i = 0; i < n; ++i) {
    g.types[i] = getint(db, 8);
    if (g.types[i] < dbstypei || g.types[i] > dbstypeb) return damaged(db);
  }
  for (int i = 0; i < n; ++i) {
    g.trefs[i] = getint(db, 8);
    if (g.trefs[i] >= n || (seentref >> g.trefs[i] & 1)) return damaged(db);
    seentref |= uint64_t{1} << g.trefs[i];
  }
  if (lay.pulldown) {
    for (int i = 0; i < n; ++i) {
      g.pattern[i] = getint(db, 8);
      if (g.pattern[i] > 3) return damaged(db);
    }
    g.fieldcount = getint(db, 32);
    if (g.fieldcount < 0) return damaged(db);
  }
  g.actindex = getint(db, 32);
  if (g.actindex < 1 || g.actindex > 32) return damaged(db);
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < lay.mbrows; ++r) {
      g.rowact[i][r] = getint(db, 32);
      if (g.rowact[i][r] < 0) return damaged(db);
    }
  if (lay.matrices) {
    for (qtable* m : {&g.intra, &g.inter})
      for (uint16_t& w : m->w) {
        w = static_cast<uint16_t>(dbsgetbits(db, 16));
        if (w < 1 || w > 255) return damaged(db);
      }
  }
  return !db.failed;
}

bool getmv(dbsrecords& db, int dir, int rh, int rv, std::span<int32_t, 4> pred) {
  assert(dir == 1 || dir == 2);
  const lookahead& t = tables();
  for (int c = 0; c < 2; ++c) {
    const int r = c == 0 ? rh : rv;
    assert(r >= 0 && r <= 8);
    int32_t& p = pred[static_cast<std::size_t>(2 * (dir - 1) + c)];
    const motionentry& e = t.motion[peek(db, motionlook)];
    if (e.len == 0) return damaged(db);
    dbsskip(db, e.len);
    const int32_t m = e.code;
    const int32_t residual = (r > 0 && m != 0) ? getint(db, r) : 0;
    const int32_t f = int32_t{1} << r;
    int32_t v = p;
    if (m > 0) v = p + (m - 1) * f + residual + 1;
    if (m < 0) v = p - ((-m - 1) * f + residual + 1);
    if (v > 16 * f - 1) v -= 32 * f;
    if (v < -16 * f) v += 32 * f;
    p = v;
  }
  return !db.failed;
}

bool readdbspic(dbsrecords& db, const dbslayout& lay, int pictype, frameinfo& fi, picctx& ctx) {
  const int mbs = lay.mbcount();
  assert(lay.mbcols >= 1 && ctx.mb.size() > static_cast<std::size_t>(mbs));
  if (db.failed) return false;

  const uint32_t marker = dbsgetbits(db, 32);
  dbsgetbits(db, 32);  // the frame luma sum: the second pass takes it from its own reader
  const int32_t fieldpct = getint(db, 32);
  const int32_t type = getint(db, 4);
  const uint32_t alt = dbsgetbits(db, 4), lace = dbsgetbits(db, 4);
  if (marker != dbsmarker || fieldpct < 0 || fieldpct > 100 || type != pictype ||
      type < dbstypei || type > dbstypeb || !flagvalue(alt) || !flagvalue(lace))
    return damaged(db);
  fi.fieldpct = fieldpct;
  ctx.pictype = type;
  ctx.altscan = alt & 1;
  ctx.interlaced = lace & 1;

  const int dirs = type == dbstypep ? 2 : type == dbstypeb ? 4 : 0;
  for (auto* codes : {&ctx.fcode, &ctx.savedfcode})
    for (int k = 0; k < dirs; ++k) {
      (*codes)[k] = getint(db, 4);
      if ((*codes)[k] < 1 || (*codes)[k] > 9) return damaged(db);
    }
  const std::array<int, 4> r{ctx.savedfcode[0] - 1, ctx.savedfcode[1] - 1, ctx.savedfcode[2] - 1,
                             ctx.savedfcode[3] - 1};

  if (lay.aq)
    for (int m = 1; m <= mbs; ++m) ctx.mb[static_cast<std::size_t>(m)].aqclass = uint8_t(dbsgetbits(db, dbsaqbits));

  const lookahead& t = tables();
  std::array<int32_t, 4> pred{};
  int col = 0;
  for (int m = 1; m <= mbs && !db.failed; ++m) {
    mbinfo& mb = ctx.mb[static_cast<std::size_t>(m)];
    if (type == dbstypei) {
      mb.dcttype = uint8_t(dbsgetbits(db, 1));
    } else {
      const bool b = type == dbstypeb;
      if (col == 0) pred = {};
      const uint32_t flags = dbsgetbits(db, b ? 7 : 6);  // dct, skipped, forward, [backward,] mode, intra
      mb.intra = flags & 1;
      mb.mode = uint8_t(flags >> 1 & 3);
      mb.bwd = b && (flags >> 3 & 1);
      mb.fwd = flags >> (b ? 4 : 3) & 1;
      mb.skipped = flags >> (b ? 5 : 4) & 1;
      mb.dcttype = uint8_t(flags >> (b ? 6 : 5) & 1);
      mb.bidir = mb.fwd && mb.bwd;
      mb.mbtype = 0;
      if (b && mb.skipped) {
        // Skipped: the prediction of the macroblock before, its vectors, the predictors unchanged.
        mb.mbtype = uint8_t((mb.fwd ? mbforward : 0) | (mb.bwd ? mbbackward : 0));
        mb.savedmv = m > 1 ? ctx.mb[static_cast<std::size_t>(m - 1)].savedmv : std::array<int16_t, 4>{};
      } else {
        if (!mb.skipped) {
          const typeentry& e = t.mbtype[b ? 1 : 0][peek(db, typelook)];
          if (e.len == 0) return damaged(db);
          dbsskip(db, e.len);
          mb.mbtype = e.bits;
        }
        mb.savedmv = {};
        if (mb.fwd && getmv(db, 1, r[0], r[1], pred))
          mb.savedmv[0] = int16_t(pred[0]), mb.savedmv[1] = int16_t(pred[1]);
        if (mb.bwd && getmv(db, 2, r[2], r[3], pred))
          mb.savedmv[2] = int16_t(pred[2]), mb.savedmv[3] = int16_t(pred[3]);
        if ((mb.mbtype & mbintra) || (!b && !(mb.mbtype & mbforward))) pred = {};
      }
    }
    col = col + 1 == lay.mbcols ? 0 : col + 1;
  }
  if (db.rd.bit != 0) dbsskip(db, 8 - db.rd.bit);
  const int32_t size = getint(db, 32);
  if (db.failed) return false;
  if (size <= 0) return damaged(db);
  ctx.p1size = size;
  return true;
}

}  // namespace ostrel
