// The two-pass database: random GOPs written by the first-pass writer and read back by the
// second-pass reader, the sizes of the layout, the read window at record boundaries, the vector
// decoding, the predictor rules against hand-made records, the buffer bounds, and damaged, short
// and unwritable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "encoder/bitstream/dbsfile.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "tests/bitstream/recfixture.h"

namespace ostrel {
namespace {

using testkit::recrun;

constexpr std::array<uint8_t, 7> ptypes{10, 2, 8, 1, 26, 18, 17};                // Table B.3
constexpr std::array<uint8_t, 11> btypes{12, 14, 4, 6, 8, 10, 1, 30, 26, 22, 17};  // Table B.4

// ---- a first pass's worth of GOPs, kept for comparison

struct picture {
  int type = 1;
  int32_t lumasum = 0, fieldpct = 0;
  bool alt = false, lace = false;
  std::array<int32_t, 4> fcode{}, savedfcode{};
  std::vector<mbinfo> mb;  // 1..mbcount
  int32_t size = 1;
};

struct gop {
  dbsgophdr hdr;
  std::vector<picture> pics;  // coding order
};

// A run with a database on unit 23, the memory the writer and reader use, and the layout.
struct dbsrun {
  explicit dbsrun(const dbslayout& l) : lay(l), db(*rr.run) {
    rr.run->paths.dbsname = "QV01.dbs";  // the name a failed write reports
    mem.ctx.resize(std::size_t(lay.maxpics) + 2);
    for (picctx& c : mem.ctx) {
      c.dbsbuf.assign(dbsbufbytes, 0);
      c.mb.assign(static_cast<std::size_t>(lay.mbcount()) + 1, mbinfo{});
    }
    mem.info.assign(9, frameinfo{});
    mem.streambuf.assign(1000, 0);
    dbsstartwrite(db);
  }
  recrun rr{encunit::dbs, dbsreclen};
  dbslayout lay;
  encmem mem;
  dbsrecords db;
};

// A record of `bytes` followed by the same bytes as the next record, as the writer ends a file.
void setrecord(dbsrun& r, const std::vector<uint8_t>& rec) {
  std::vector<uint8_t> file(rec);
  file.insert(file.end(), rec.begin(), rec.end());
  r.rr.setbytes(file);
  ASSERT_TRUE(dbsprime(r.db));
}

// A field of a record made out of range: `len` bytes at `at` replaced by `value`.
struct damagecase {
  const char* name;
  int at, len;
  uint32_t value;
};

// Big-endian field of `len` bytes at `at`.
void setfield(std::vector<uint8_t>& b, int at, int len, uint32_t v) {
  for (int k = len - 1; k >= 0; --k, v >>= 8) b[std::size_t(at + k)] = uint8_t(v);
}

class gen {
 public:
  explicit gen(uint32_t seed) : rng_(seed) {}

  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin(int percent = 50) { return in(1, 100) <= percent; }

  dbsgophdr header(const dbslayout& lay) {
    dbsgophdr g;
    g.npics = coin(20) ? lay.maxpics : in(1, lay.maxpics);
    const int n = g.npics;
    g.bcount = in(0, 3);
    g.closedgop = in(0, 1);
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 1);
    std::shuffle(perm.begin(), perm.end(), rng_);
    std::copy(perm.begin(), perm.end(), g.list.begin());
    std::shuffle(perm.begin(), perm.end(), rng_);
    for (int i = 0; i < n; ++i) {
      g.trefs[i] = perm[static_cast<std::size_t>(i)] - 1;
      g.types[i] = i == 0 ? dbstypei : in(1, 3);
      g.pattern[i] = in(0, 3);
      for (int r = 0; r < lay.mbrows; ++r)
        g.rowact[i][r] = coin(10) ? (coin() ? 0 : INT32_MAX) : in(0, 1 << 20);
    }
    g.fieldcount = coin(10) ? INT32_MAX : in(0, 1 << 24);
    g.actindex = in(1, 32);
    for (int k = 0; k < 64; ++k) {
      g.intra.w[k] = uint16_t(in(1, 255));
      g.inter.w[k] = uint16_t(in(1, 255));
    }
    return g;
  }

  // A vector component inside the range of f_code c.
  int16_t component(int c) {
    const int f = 1 << (c - 1);
    if (coin(10)) return int16_t(coin() ? 16 * f - 1 : -16 * f);
    return int16_t(in(-16 * f, 16 * f - 1));
  }

  picture pic(const dbslayout& lay, int type) {
    picture p;
    p.type = type;
    p.lumasum = in(INT32_MIN, INT32_MAX);
    p.fieldpct = in(0, 100);
    p.alt = coin();
    p.lace = coin();
    for (int k = 0; k < 4; ++k) {
      p.fcode[k] = in(1, 9);
      p.savedfcode[k] = in(1, 9);
    }
    p.size = coin(5) ? INT32_MAX : in(1, 1 << 22);
    const int mbs = lay.mbcount();
    p.mb.assign(static_cast<std::size_t>(mbs) + 1, mbinfo{});
    for (int m = 1; m <= mbs; ++m) {
      mbinfo& mb = p.mb[static_cast<std::size_t>(m)];
      mb.dcttype = uint8_t(in(0, 1));
      if (lay.aq) mb.aqclass = uint8_t(in(0, 7));
      if (type == dbstypei) continue;
      const bool b = type == dbstypeb;
      mb.skipped = coin(30);
      mb.mode = uint8_t(in(0, 3));
      mb.intra = coin(20);
      mb.fwd = coin(60);
      mb.bwd = b && coin(60);
      mb.bidir = mb.fwd && mb.bwd;
      if (b && mb.skipped) {
        mb.mbtype = uint8_t((mb.fwd ? 8 : 0) | (mb.bwd ? 4 : 0));
        if (m > 1) mb.savedmv = p.mb[static_cast<std::size_t>(m - 1)].savedmv;
        continue;
      }
      mb.mbtype = mb.skipped ? 0 : b ? btypes[static_cast<std::size_t>(in(0, 10))]
                                     : ptypes[static_cast<std::size_t>(in(0, 6))];
      for (int dir = 0; dir < 2; ++dir)
        if (dir == 0 ? mb.fwd : mb.bwd)
          for (int k = 2 * dir; k < 2 * dir + 2; ++k) mb.savedmv[k] = component(p.savedfcode[k]);
    }
    return p;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// The picture coders' part: the record of one picture in its context's database buffer.
void compose(picctx& ctx, const dbslayout& lay, const picture& p) {
  bitpos bp{ctx.dbsbuf.data(), 0, 0};
  putdbspichead(bp, p.type, p.lumasum, p.fieldpct, p.alt, p.lace, p.fcode, p.savedfcode);
  const int mbs = lay.mbcount();
  if (lay.aq)
    for (int m = 1; m <= mbs; ++m) putdbsaqclass(bp, p.mb[static_cast<std::size_t>(m)].aqclass);
  std::array<int32_t, 4> pred{};
  for (int m = 1; m <= mbs; ++m)
    EXPECT_EQ(putdbsmb(bp, p.type, p.mb[static_cast<std::size_t>(m)], (m - 1) % lay.mbcols == 0,
                       pred, p.savedfcode),
              0);
  putdbspicend(bp, p.size);
  ctx.dbsbit = bp.bit;
  ctx.dbsbyte = bp.byte;
}

int slotof(const dbsgophdr& g, int i) { return g.trefs[static_cast<std::size_t>(g.list[i] - 1)] + 1; }

// The first pass: each GOP's header and pictures, then the writer; and the final call.
std::vector<gop> writegops(dbsrun& r, gen& rnd, int count) {
  std::vector<gop> gops;
  for (int k = 0; k < count; ++k) {
    gop g;
    g.hdr = rnd.header(r.lay);
    r.db.gophdr.bit = r.db.gophdr.byte = 0;
    putdbsgophdr(r.db.gophdr, r.lay, g.hdr);
    EXPECT_EQ(std::size_t(r.db.gophdr.byte), dbsgophdrbytes(r.lay, g.hdr.npics));
    for (int i = 0; i < g.hdr.npics; ++i) {
      g.pics.push_back(rnd.pic(r.lay, g.hdr.types[i]));
      compose(r.mem.ctx[static_cast<std::size_t>(slotof(g.hdr, i))], r.lay, g.pics.back());
    }
    const int n = g.hdr.npics;
    EXPECT_TRUE(dbswrite(r.db, r.mem, n, std::span(g.hdr.list.data(), std::size_t(n)),
                         std::span(g.hdr.trefs.data(), std::size_t(n)), false));
    gops.push_back(std::move(g));
  }
  EXPECT_TRUE(dbswrite(r.db, r.mem, 0, {}, {}, true));
  return gops;
}

void expectsamehdr(const dbsgophdr& got, const dbsgophdr& want, const dbslayout& lay) {
  ASSERT_EQ(got.npics, want.npics);
  EXPECT_EQ(got.bcount, want.bcount);
  EXPECT_EQ(got.closedgop, want.closedgop);
  const auto n = std::size_t(want.npics);
  for (const auto& [a, b] : {std::pair{&got.list, &want.list}, std::pair{&got.types, &want.types},
                             std::pair{&got.trefs, &want.trefs}})
    EXPECT_TRUE(std::equal(a->begin(), a->begin() + n, b->begin()));
  if (lay.pulldown) {
    EXPECT_TRUE(std::equal(got.pattern.begin(), got.pattern.begin() + n, want.pattern.begin()));
    EXPECT_EQ(got.fieldcount, want.fieldcount);
  }
  EXPECT_EQ(got.actindex, want.actindex);
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_TRUE(std::equal(got.rowact[i].begin(), got.rowact[i].begin() + lay.mbrows, want.rowact[i].begin()));
  if (lay.matrices) {
    EXPECT_TRUE(std::equal(std::begin(got.intra.w), std::end(got.intra.w), std::begin(want.intra.w)));
    EXPECT_TRUE(std::equal(std::begin(got.inter.w), std::end(got.inter.w), std::begin(want.inter.w)));
  }
}

void expectsamepic(const picctx& ctx, const frameinfo& fi, const picture& p, const dbslayout& lay) {
  EXPECT_EQ(ctx.pictype, p.type);
  EXPECT_EQ(ctx.altscan, p.alt);
  EXPECT_EQ(ctx.interlaced, p.lace);
  EXPECT_EQ(fi.fieldpct, p.fieldpct);
  EXPECT_EQ(ctx.p1size, p.size);
  const int dirs = p.type == dbstypep ? 2 : p.type == dbstypeb ? 4 : 0;
  for (int k = 0; k < dirs; ++k) {
    EXPECT_EQ(ctx.fcode[k], p.fcode[k]);
    EXPECT_EQ(ctx.savedfcode[k], p.savedfcode[k]);
  }
  for (int m = 1; m <= lay.mbcount(); ++m) {
    const mbinfo& a = ctx.mb[static_cast<std::size_t>(m)];
    const mbinfo& b = p.mb[static_cast<std::size_t>(m)];
    SCOPED_TRACE(testing::Message() << "macroblock " << m << " of type " << p.type);
    EXPECT_EQ(a.dcttype, b.dcttype);
    if (lay.aq) {
      EXPECT_EQ(a.aqclass, b.aqclass);
    }
    if (p.type == dbstypei) continue;
    EXPECT_EQ(a.skipped, b.skipped);
    EXPECT_EQ(a.fwd, b.fwd);
    EXPECT_EQ(a.bwd, b.bwd);
    EXPECT_EQ(a.bidir, b.bidir);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.intra, b.intra);
    EXPECT_EQ(a.mbtype, b.mbtype);
    EXPECT_EQ(a.savedmv, b.savedmv);
  }
}

// The second pass: every GOP header and picture record, into fresh contexts.
void readgops(dbsrun& r, const std::vector<gop>& gops) {
  ASSERT_TRUE(dbsprime(r.db));
  for (const gop& want : gops) {
    dbsgophdr g;
    ASSERT_TRUE(readdbsgop(r.db, r.lay, g));
    expectsamehdr(g, want.hdr, r.lay);
    for (int i = 0; i < g.npics; ++i) {
      picctx& ctx = r.mem.ctx[static_cast<std::size_t>(slotof(g, i))];
      std::fill(ctx.mb.begin(), ctx.mb.end(), mbinfo{});
      frameinfo& fi = r.mem.info[1];
      ASSERT_TRUE(readdbspic(r.db, r.lay, g.types[i], fi, ctx));
      expectsamepic(ctx, fi, want.pics[static_cast<std::size_t>(i)], r.lay);
    }
  }
  EXPECT_FALSE(r.rr.fatal());
}

struct layoutcase {
  const char* name;
  int mbcols, mbrows;
  bool pulldown, matrices, aq;
  int maxpics, gops;
};

void PrintTo(const layoutcase& c, std::ostream* os) { *os << c.name; }

class dbsroundtrip : public testing::TestWithParam<layoutcase> {};

TEST_P(dbsroundtrip, every_gop_and_picture_reads_back_equal) {
  const layoutcase& c = GetParam();
  dbslayout lay{c.mbcols, c.mbrows, c.pulldown, c.matrices, c.aq, c.maxpics};
  dbsrun r(lay);
  gen rnd(uint32_t(c.mbcols * 131 + c.mbrows * 7 + c.pulldown + 2 * c.matrices + 4 * c.aq));
  const std::vector<gop> gops = writegops(r, rnd, c.gops);
  // The file is whole records, the last one written twice.
  const std::vector<uint8_t> bytes = r.rr.bytes();
  ASSERT_EQ(bytes.size() % dbsreclen, 0u);
  ASSERT_GE(bytes.size(), 2u * dbsreclen);
  EXPECT_TRUE(std::equal(bytes.end() - dbsreclen, bytes.end(), bytes.end() - 2 * dbsreclen));
  readgops(r, gops);
}

INSTANTIATE_TEST_SUITE_P(
    layouts, dbsroundtrip,
    testing::Values(layoutcase{"plain_cif", 22, 18, false, false, false, 15, 6},
                    layoutcase{"pulldown_matrices_aq", 22, 18, true, true, true, 12, 6},
                    layoutcase{"aq_only_one_row", 45, 1, false, false, true, 36, 8},
                    layoutcase{"one_column", 1, 9, true, false, false, 36, 8},
                    layoutcase{"matrices_sd", 45, 36, false, true, false, 12, 3},
                    layoutcase{"single_macroblock_pictures", 1, 1, false, true, true, 36, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sizes of the layout

TEST(dbsformat, gop_header_of_twelve_pictures_and_68_rows_is_3307_bytes) {
  const struct {
    bool pulldown, matrices;
    std::size_t bytes;
  } cases[] = {{false, false, 3307}, {true, false, 3307 + 12 + 4}, {false, true, 3307 + 256},
               {true, true, 3307 + 16 + 256}};
  for (const auto& c : cases) {
    const dbslayout lay{120, 68, c.pulldown, c.matrices, false, 36};
    EXPECT_EQ(dbsgophdrbytes(lay, 12), c.bytes);
    gen rnd(3);
    dbsgophdr g = rnd.header(lay);
    g.npics = 12;
    std::vector<uint8_t> buf(dbsgopbufbytes + 4);
    bitpos bp{buf.data(), 0, 0};
    putdbsgophdr(bp, lay, g);
    EXPECT_EQ(bp.bit, 0);
    EXPECT_EQ(std::size_t(bp.byte), c.bytes);
  }
}

TEST(dbsformat, intra_record_of_720x576_without_aq_is_220_bytes) {
  const dbslayout lay{45, 36, false, false, false, 12};
  gen rnd(5);
  picture p = rnd.pic(lay, dbstypei);
  picctx ctx;
  ctx.dbsbuf.assign(dbsbufbytes, 0xAA);
  compose(ctx, lay, p);
  EXPECT_EQ(ctx.dbsbyte, 220);
  EXPECT_EQ(ctx.dbsbit, 0);
  // 108 head bits and 1620 dct_type bits make 216 whole bytes: no stuffing before the size.
  EXPECT_EQ(ctx.dbsbuf[216] << 24 | ctx.dbsbuf[217] << 16 | ctx.dbsbuf[218] << 8 | ctx.dbsbuf[219], p.size);
}

TEST(dbsformat, skipped_p_macroblock_is_six_flag_bits_and_resets_the_predictors) {
  mbinfo mb;
  mb.skipped = true;
  mb.dcttype = 1;
  mb.mode = 3;
  std::vector<uint8_t> buf(16, 0xFF);
  bitpos bp{buf.data(), 0, 0};
  std::array<int32_t, 4> pred{5, -7, 0, 0};
  const std::array<int32_t, 4> fc{1, 1, 1, 1};
  putdbsmb(bp, dbstypep, mb, false, pred, fc);
  EXPECT_EQ(bitsdone(bp), 6);
  EXPECT_EQ(buf[0] >> 2, 0b110110);  // dct 1, skipped 1, forward 0, mode 11, intra 0
  EXPECT_EQ(pred, (std::array<int32_t, 4>{}));
}

// The largest record the encoder can compose: a B picture of 1920x1152 with AQ, every macroblock
// coded with both vectors at their longest codes.
TEST(dbsformat, worst_picture_record_fits_the_context_buffer) {
  const dbslayout lay{120, 72, false, false, true, 36};
  std::vector<uint8_t> buf(dbsbufbytes, 0);
  bitpos bp{buf.data(), 0, 0};
  const std::array<int32_t, 4> fc{9, 9, 9, 9};
  putdbspichead(bp, dbstypeb, 0, 0, true, true, fc, fc);
  for (int m = 0; m < lay.mbcount(); ++m) putdbsaqclass(bp, 7);
  std::array<int32_t, 4> pred{};
  for (int m = 0; m < lay.mbcount(); ++m) {
    mbinfo mb;
    mb.fwd = mb.bwd = mb.bidir = true;
    mb.mbtype = 26;  // quant, forward, pattern: a longest B.4 code (the flags still say both)
    // Alternating 4000 and 0: every difference needs motion_code 16 and an 8-bit residual.
    const int16_t v = int16_t(m % 2 ? 4000 : 0);
    mb.savedmv = {v, v, v, v};
    putdbsmb(bp, dbstypeb, mb, m % lay.mbcols == 0, pred, fc);
  }
  putdbspicend(bp, 1);
  EXPECT_GT(bp.byte, 95000);
  EXPECT_LE(std::size_t(bp.byte) + 3, dbsbufbytes);
  // The longest GOP header fits its buffer.
  EXPECT_LE(dbsgophdrbytes({120, 80, true, true, true, 36}, 36) + 3, dbsgopbufbytes);
}

// ---- the read window

// A database whose every byte is known: byte i of the file is (i * 7 + i / 8192) & 255.
std::vector<uint8_t> patternfile(int records) {
  std::vector<uint8_t> b(std::size_t(records) * dbsreclen);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / dbsreclen);
  return b;
}

// The bits of the file from bit position `at`, read one by one.
uint32_t filebits(const std::vector<uint8_t>& b, int64_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k, ++at) v = v << 1 | (b[std::size_t(at / 8)] >> (7 - at % 8) & 1);
  return v;
}

TEST(dbswindow, exactly_one_record_of_bits_moves_nothing_and_the_next_bit_moves_the_window) {
  dbsrun r({1, 1, false, false, false, 36});
  const std::vector<uint8_t> file = patternfile(4);
  r.rr.setbytes(file);
  ASSERT_TRUE(dbsprime(r.db));
  for (int k = 0; k < 2048; ++k) ASSERT_EQ(dbsgetbits(r.db, 32), filebits(file, 32 * k, 32));
  EXPECT_EQ(r.db.in.next(), 3);
  EXPECT_EQ(r.db.rd.byte, dbsreclen);
  EXPECT_EQ(dbsgetbits(r.db, 1), filebits(file, 65536, 1));
  EXPECT_EQ(r.db.in.next(), 4);
  EXPECT_EQ(r.db.consumed, 1);
  // The window now holds records 2 and 3.
  EXPECT_EQ(dbsgetbits(r.db, 32), filebits(file, 65537, 32));
  EXPECT_FALSE(r.rr.fatal());
}

TEST(dbswindow, reads_of_every_width_at_every_bit_position_cross_record_boundaries) {
  dbsrun r({1, 1, false, false, false, 36});
  const std::vector<uint8_t> file = patternfile(8);
  r.rr.setbytes(file);
  ASSERT_TRUE(dbsprime(r.db));
  std::mt19937 rng(11);
  int64_t at = 0;
  // Up to the last bits the file can serve: the window needs a record after the one being read.
  while (at < int64_t(7) * 8 * dbsreclen - 64) {
    const int n = std::uniform_int_distribution<int>(1, 32)(rng);
    if (n % 5 == 0) {
      dbsskip(r.db, n);
    } else {
      ASSERT_EQ(dbsgetbits(r.db, n), filebits(file, at, n)) << "at bit " << at << ", " << n << " bits";
    }
    at += n;
    ASSERT_LE(r.db.consumed, 8 * dbsreclen);
  }
  EXPECT_EQ(r.db.in.next(), 9);
  EXPECT_FALSE(r.rr.fatal());
}

TEST(dbswindow, one_gop_smaller_than_a_record_is_two_equal_records_read_without_refill) {
  dbsrun r({4, 3, false, false, true, 12});
  gen rnd(17);
  const std::vector<gop> gops = writegops(r, rnd, 1);
  const std::vector<uint8_t> bytes = r.rr.bytes();
  ASSERT_EQ(bytes.size(), 2u * dbsreclen);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + dbsreclen, bytes.begin() + dbsreclen));
  readgops(r, gops);
  EXPECT_EQ(r.db.in.next(), 3);
}

TEST(dbswindow, a_file_shorter_than_one_record_gives_the_read_error) {
  for (const std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(dbsreclen - 1),
                                 std::size_t(2 * dbsreclen - 1)}) {
    dbsrun r({4, 3, false, false, false, 12});
    r.rr.setbytes(std::vector<uint8_t>(size, 1));
    EXPECT_FALSE(dbsprime(r.db)) << size;
    EXPECT_TRUE(r.rr.fatal());
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't read from dbs file, aborting...\n");
    dbsgophdr g;
    EXPECT_FALSE(readdbsgop(r.db, r.lay, g));
    EXPECT_EQ(dbsgetbits(r.db, 32), 0u);
  }
}

// ---- vectors and predictors against hand-made records

// One motion_code with its sign and residual, as the stream codes it.
void putcode(bitpos& bp, int m, int r, int residual) {
  const vlc& c = motioncodetab[std::size_t(std::abs(m))];
  putbits(c.code, c.len, bp);
  if (m != 0) putbits(m < 0, 1, bp);
  if (m != 0 && r > 0) putbits(uint32_t(residual), r, bp);
}

TEST(dbsvectors, getmv_decodes_and_wraps_into_the_f_code_range) {
  const struct {
    int fcode, pred, code, residual, want;
  } cases[] = {
      {1, 14, 3, 0, -15},    // 17 is out of range and becomes -15
      {1, -16, -1, 0, 15},   // -17 becomes 15
      {2, 0, 3, 1, 6},
      {2, 5, 0, 0, 5},       // motion_code 0 keeps the predictor
      {9, 0, 16, 254, 4095}, // the longest code and residual
      {9, 0, -16, 255, -4096},
      {9, 0, 16, 255, -4096},  // 4096 is out of range and becomes -4096
      {5, -100, -2, 7, -100 - (16 + 7 + 1)},
  };
  for (const auto& c : cases) {
    dbsrun r({1, 1, false, false, false, 36});
    std::vector<uint8_t> rec(dbsreclen, 0);
    bitpos bp{rec.data(), 0, 0};
    putcode(bp, c.code, c.fcode - 1, c.residual);  // horizontal
    putcode(bp, 1, c.fcode - 1, 0);                // vertical: +1 + ... against predictor 0
    setrecord(r, rec);
    std::array<int32_t, 4> pred{0, 0, c.pred, 0};
    ASSERT_TRUE(getmv(r.db, 2, c.fcode - 1, c.fcode - 1, pred));
    EXPECT_EQ(pred[2], c.want) << "f_code " << c.fcode << " code " << c.code;
    EXPECT_EQ(pred[3], 1);
    EXPECT_EQ(pred[0], 0);
  }
}

// Builds a picture record bit by bit, without `putdbsmb`, and reads it back.
struct handrecord {
  std::vector<uint8_t> rec = std::vector<uint8_t>(dbsreclen, 0);
  bitpos bp{rec.data(), 0, 0};
  handrecord(int type, const std::array<int32_t, 4>& fc) {
    putdbspichead(bp, type, 1234, 50, false, true, fc, fc);
  }
  void bits(uint32_t v, int n) { putbits(v, n, bp); }
  void type(int pictype, int bits) {
    const vlc& c = mbtypetab[std::size_t(pictype - 1)][std::size_t(bits)];
    putbits(c.code, c.len, bp);
  }
  void read(dbsrun& r, int pictype, picctx& ctx) {
    putdbspicend(bp, 77);
    setrecord(r, rec);
    ASSERT_TRUE(readdbspic(r.db, r.lay, pictype, r.mem.info[1], ctx));
    EXPECT_EQ(ctx.p1size, 77);
  }
};

TEST(dbsvectors, skipped_b_macroblock_takes_type_12_and_the_vectors_before_and_keeps_the_predictors) {
  dbsrun r({3, 1, false, false, false, 36});
  const std::array<int32_t, 4> fc{2, 2, 2, 2};
  handrecord h(dbstypeb, fc);
  // 1: forward and backward coded (type 12): forward (3, -2), backward (-5, 4) against 0.
  h.bits(0b0011000, 7);
  h.type(dbstypeb, 12);
  const std::array<int32_t, 4> fcs{2, 2, 2, 2};
  std::array<int32_t, 4> pred{};
  putmvs(h.bp, true, true, std::array<int16_t, 4>{3, -2, -5, 4}, pred, fcs);
  // 2: skipped with both directions.
  h.bits(0b0111011, 7);
  // 3: forward only (type 8), vector (4, -1): coded against the predictors left by macroblock 1.
  h.bits(0b0010010, 7);
  h.type(dbstypeb, 8);
  putmvs(h.bp, true, false, std::array<int16_t, 4>{4, -1, 0, 0}, pred, fcs);
  picctx& ctx = r.mem.ctx[1];
  h.read(r, dbstypeb, ctx);
  EXPECT_EQ(ctx.mb[2].mbtype, 12);
  EXPECT_TRUE(ctx.mb[2].skipped && ctx.mb[2].bidir);
  EXPECT_EQ(ctx.mb[2].savedmv, (std::array<int16_t, 4>{3, -2, -5, 4}));
  EXPECT_EQ(ctx.mb[3].mbtype, 8);
  EXPECT_EQ(ctx.mb[3].savedmv, (std::array<int16_t, 4>{4, -1, 0, 0}));
  EXPECT_EQ(ctx.mb[1].mode, 0);
  EXPECT_EQ(ctx.mb[2].mode, 1);
}

TEST(dbsvectors, p_macroblock_of_type_pattern_only_has_no_vector_and_resets_the_predictors) {
  dbsrun r({3, 1, false, false, false, 36});
  const std::array<int32_t, 4> fc{3, 3, 1, 1};
  handrecord h(dbstypep, fc);
  std::array<int32_t, 4> pred{};
  // 1: forward with pattern (type 10), vector (9, 9).
  h.bits(0b001100, 6);
  h.type(dbstypep, 10);
  putmvs(h.bp, true, false, std::array<int16_t, 4>{9, 9, 0, 0}, pred, fc);
  // 2: pattern only (type 2), no vector: the predictors return to 0.
  h.bits(0b000100, 6);
  h.type(dbstypep, 2);
  // 3: forward (type 8), vector (9, 9) coded against 0, 0.
  h.bits(0b001010, 6);
  h.type(dbstypep, 8);
  pred = {};
  putmvs(h.bp, true, false, std::array<int16_t, 4>{9, 9, 0, 0}, pred, fc);
  picctx& ctx = r.mem.ctx[1];
  h.read(r, dbstypep, ctx);
  EXPECT_EQ(ctx.mb[1].savedmv, (std::array<int16_t, 4>{9, 9, 0, 0}));
  EXPECT_EQ(ctx.mb[2].mbtype, 2);
  EXPECT_EQ(ctx.mb[2].savedmv, (std::array<int16_t, 4>{}));
  EXPECT_EQ(ctx.mb[3].savedmv, (std::array<int16_t, 4>{9, 9, 0, 0}));
  EXPECT_EQ(ctx.fcode[0], 3);
  EXPECT_EQ(ctx.savedfcode[1], 3);
  EXPECT_EQ(r.mem.info[1].fieldpct, 50);
  EXPECT_TRUE(ctx.interlaced);
  EXPECT_FALSE(ctx.altscan);
}

// ---- damaged, short and unwritable files

// Header fields out of range make the reader refuse the header.
TEST(dbsgop, out_of_range_header_fields_give_the_read_error) {
  const dbslayout lay{2, 1, true, true, false, 12};
  gen rnd(29);
  dbsgophdr g = rnd.header(lay);
  g.npics = 3;
  g.list = {1, 2, 3};
  g.trefs = {0, 2, 1};
  g.types = {1, 2, 3};
  std::vector<uint8_t> good(dbsreclen, 0);
  bitpos bp{good.data(), 0, 0};
  putdbsgophdr(bp, lay, g);
  // Byte offsets: count 0, B count 1, closed 2, list 3, types 6, trefs 9, pattern 12, field count
  // 15, activity index 19, row activities 23, intra matrix 35, non-intra matrix 163.
  const damagecase cases[] = {
      {"no pictures", 0, 1, 0},
      {"more than the longest GOP", 0, 1, 13},
      {"B count 4", 1, 1, 4},
      {"closed_gop 2", 2, 1, 2},
      {"list entry 0", 3, 1, 0},
      {"list entry beyond n", 4, 1, 4},
      {"list entry twice", 5, 1, 1},
      {"type 0", 6, 1, 0},
      {"type 4", 8, 1, 4},
      {"temporal reference n", 9, 1, 3},
      {"temporal reference twice", 10, 1, 0},
      {"pattern entry 4", 12, 1, 4},
      {"negative field count", 15, 4, 0x80000000},
      {"activity index 0", 19, 4, 0},
      {"activity index 33", 19, 4, 33},
      {"negative row activity", 27, 4, 0xFFFFFFFF},
      {"intra weight 0", 35, 2, 0},
      {"intra weight 256", 37, 2, 256},
      {"non-intra weight 0", 163 + 126, 2, 0},
  };
  {
    dbsrun r(lay);
    setrecord(r, good);
    dbsgophdr got;
    ASSERT_TRUE(readdbsgop(r.db, lay, got));
    expectsamehdr(got, g, lay);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad(good);
    setfield(bad, c.at, c.len, c.value);
    dbsrun r(lay);
    setrecord(r, bad);
    dbsgophdr got;
    EXPECT_FALSE(readdbsgop(r.db, lay, got));
    EXPECT_TRUE(r.rr.fatal());
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't read from dbs file, aborting...\n");
  }
}

// A GOP header of n pictures valid in every field but the count, written field by field (n may
// exceed what the writer takes): list and temporal references in order, an I picture then P
// pictures, activity index 5, row activities 7, matrices of 16.
std::vector<uint8_t> headerof(const dbslayout& lay, int n) {
  std::vector<uint8_t> rec(dbsreclen, 0);
  bitpos bp{rec.data(), 0, 0};
  for (int v : {n, 1, 1}) putbits(uint32_t(v), 8, bp);
  for (int i = 0; i < n; ++i) putbits(uint32_t(i + 1), 8, bp);
  for (int i = 0; i < n; ++i) putbits(i == 0 ? 1u : 2u, 8, bp);
  for (int i = 0; i < n; ++i) putbits(uint32_t(i), 8, bp);
  if (lay.pulldown) {
    for (int i = 0; i < n; ++i) putbits(0, 8, bp);
    putbits(0, 32, bp);
  }
  putbits(5, 32, bp);
  for (int i = 0; i < n * lay.mbrows; ++i) putbits(7, 32, bp);
  if (lay.matrices)
    for (int k = 0; k < 128; ++k) putbits(16, 16, bp);
  EXPECT_LE(bp.byte, dbsreclen);
  return rec;
}

// A count beyond the layout's longest GOP (or beyond the 36-entry tables) is refused as soon as it
// is read: the reader stores nothing in the tables, so it never writes past them. The same
// header with the longest count reads back whole.
TEST(dbsgop, a_picture_count_beyond_the_longest_gop_is_refused_before_the_tables) {
  const struct {
    int maxpics, n;
    bool ok;
  } cases[] = {{12, 12, true}, {12, 13, false}, {36, 36, true}, {36, 37, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " pictures, longest GOP " + std::to_string(c.maxpics));
    const dbslayout lay{2, 1, true, true, false, c.maxpics};
    dbsrun r(lay);
    setrecord(r, headerof(lay, c.n));
    dbsgophdr got;
    got.list.fill(-9);
    got.types.fill(-9);
    got.trefs.fill(-9);
    got.pattern.fill(-9);
    got.fieldcount = got.actindex = -9;
    const dbsgophdr before = got;
    ASSERT_EQ(readdbsgop(r.db, lay, got), c.ok);
    EXPECT_EQ(got.npics, c.n);
    EXPECT_EQ(r.rr.fatal(), !c.ok);
    if (c.ok) {
      EXPECT_EQ(got.list[std::size_t(c.n - 1)], c.n);
      EXPECT_EQ(got.rowact[std::size_t(c.n - 1)][0], 7);
      continue;
    }
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't read from dbs file, aborting...\n");
    EXPECT_EQ(got.list, before.list);
    EXPECT_EQ(got.types, before.types);
    EXPECT_EQ(got.trefs, before.trefs);
    EXPECT_EQ(got.pattern, before.pattern);
    EXPECT_EQ(got.fieldcount, before.fieldcount);
    EXPECT_EQ(got.actindex, before.actindex);
    EXPECT_EQ(got.rowact, before.rowact);
  }
}

TEST(dbspic, damaged_picture_fields_give_the_read_error) {
  const dbslayout lay{2, 1, false, false, false, 12};
  // Byte offsets of a P record with f_codes 1: marker 0, luma sum 4, field percentage 8, type and
  // alternate scan 12, interlaced and forward h 13, forward v and saved h 14, saved v 15 (high
  // nibble), then the first macroblock's flags; the size at 18.
  const damagecase cases[] = {
      {"marker", 3, 1, 0x02},
      {"field percentage above 100", 8, 4, 101},
      {"negative field percentage", 8, 4, 0xFFFFFFFF},
      {"type other than the header's", 12, 1, 0x3F},  // type 3, flags 15
      {"type 0", 12, 1, 0x0F},
      {"alternate-scan flag 1", 12, 1, 0x21},
      {"interlaced flag 7", 13, 1, 0x71},
      {"f_code 0", 13, 1, 0xF0},
      {"f_code 10", 14, 1, 0xA1},
      {"no macroblock_type code", 15, 2, 0x9000},  // saved f_code 9, flags 000000, then 000000
      {"size 0", 18, 4, 0},
      {"negative size", 18, 4, 0x80000000},
  };
  const std::array<int32_t, 4> fc{1, 1, 1, 1};
  std::vector<uint8_t> good(dbsreclen, 0);
  {
    bitpos bp{good.data(), 0, 0};
    putdbspichead(bp, dbstypep, 7, 50, false, true, fc, fc);  // 124 bits: 15.5 bytes
    mbinfo mb;
    mb.mbtype = 2;
    std::array<int32_t, 4> pred{};
    putdbsmb(bp, dbstypep, mb, true, pred, fc);
    putdbsmb(bp, dbstypep, mb, false, pred, fc);
    putdbspicend(bp, 1000);
    dbsrun r(lay);
    setrecord(r, good);
    ASSERT_TRUE(readdbspic(r.db, lay, dbstypep, r.mem.info[1], r.mem.ctx[1]));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad(good);
    setfield(bad, c.at, c.len, c.value);
    dbsrun r(lay);
    setrecord(r, bad);
    EXPECT_FALSE(readdbspic(r.db, lay, dbstypep, r.mem.info[1], r.mem.ctx[1]));
    EXPECT_TRUE(r.rr.fatal());
  }
}

TEST(dbsfile, a_database_cut_short_gives_the_read_error_when_the_window_moves) {
  const dbslayout lay{22, 18, false, false, true, 12};
  dbsrun w(lay);
  gen rnd(31);
  const std::vector<gop> gops = writegops(w, rnd, 6);
  std::vector<uint8_t> bytes = w.rr.bytes();
  ASSERT_GE(bytes.size(), 5u * dbsreclen);
  bytes.resize(bytes.size() - dbsreclen - 100);  // the duplicate and part of the last record gone

  dbsrun r(lay);
  r.rr.setbytes(bytes);
  ASSERT_TRUE(dbsprime(r.db));
  bool ok = true;
  for (std::size_t k = 0; ok && k < gops.size(); ++k) {
    dbsgophdr g;
    ok = readdbsgop(r.db, lay, g);
    for (int i = 0; ok && i < g.npics; ++i)
      ok = readdbspic(r.db, lay, g.types[i], r.mem.info[1], r.mem.ctx[std::size_t(slotof(g, i))]);
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(r.rr.fatal());
  EXPECT_EQ(r.rr.log(), " *** ERROR, can't read from dbs file, aborting...\n");  // once
}

// Random damage over a whole database: the reader either reads everything or ends with its fatal
// error, and nothing it hands on leaves the ranges the second pass indexes with.
TEST(dbsfile, damaged_databases_give_the_read_error_and_never_leave_the_window) {
  const dbslayout lay{22, 18, true, true, true, 12};
  dbsrun w(lay);
  gen rnd(37);
  const std::vector<gop> gops = writegops(w, rnd, 4);
  const std::vector<uint8_t> good = w.rr.bytes();
  const std::size_t datalen = good.size() - dbsreclen;  // everything but the duplicate

  std::mt19937 rng(41);
  auto pick = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  int failures = 0;
  // One run record for every round: each round puts its file in place, primes the reader again and
  // clears the fatal flag of the round before.
  dbsrun r(lay);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bad(good);
    switch (round % 3) {
      case 0:  // cut short anywhere
        bad.resize(pick(0, bad.size() - 1));
        break;
      case 1:  // a few flipped bits
        for (int k = int(pick(1, 8)); k > 0; --k) bad[pick(0, datalen - 1)] ^= uint8_t(1u << pick(0, 7));
        break;
      default: {  // a run of random bytes
        const std::size_t at = pick(0, datalen - 1), len = std::min(pick(1, 64), datalen - at);
        for (std::size_t k = 0; k < len; ++k) bad[at + k] = uint8_t(pick(0, 255));
      }
    }
    r.rr.setbytes(bad);
    r.rr.run->flags.fatalio.store(false);
    bool ok = dbsprime(r.db);
    for (std::size_t k = 0; ok && k < gops.size(); ++k) {
      dbsgophdr g;
      ok = readdbsgop(r.db, lay, g);
      if (!ok) break;
      ASSERT_TRUE(g.npics >= 1 && g.npics <= lay.maxpics);
      for (int i = 0; ok && i < g.npics; ++i) {
        const int slot = slotof(g, i);
        ASSERT_TRUE(slot >= 1 && slot <= g.npics);
        picctx& ctx = r.mem.ctx[std::size_t(slot)];
        ok = readdbspic(r.db, lay, g.types[i], r.mem.info[1], ctx);
        if (!ok) break;
        ASSERT_TRUE(ctx.pictype >= 1 && ctx.pictype <= 3 && ctx.p1size > 0);
        for (int m = 1; m <= lay.mbcount(); ++m)
          for (const int16_t v : ctx.mb[std::size_t(m)].savedmv) ASSERT_TRUE(v >= -4096 && v <= 4095);
      }
    }
    ASSERT_EQ(!ok, r.rr.fatal()) << "round " << round;
    failures += !ok;
  }
  EXPECT_GT(failures, 60);  // most damage is found
}

TEST(dbsfile, failed_record_write_takes_the_fatal_path_once) {
  const dbslayout lay{22, 18, false, false, false, 12};
  dbsrun r(lay);
  r.rr.fulldisk();
  gen rnd(43);
  dbsgophdr g = rnd.header(lay);
  g.npics = 12;
  r.db.gophdr.bit = r.db.gophdr.byte = 0;
  putdbsgophdr(r.db.gophdr, lay, g);
  for (int i = 0; i < 12; ++i) compose(r.mem.ctx[std::size_t(slotof(g, i))], lay, rnd.pic(lay, 3));
  const auto list = std::span(g.list.data(), 12), trefs = std::span(g.trefs.data(), 12);
  EXPECT_FALSE(dbswrite(r.db, r.mem, 12, list, trefs, false));
  EXPECT_TRUE(r.rr.fatal());
  EXPECT_FALSE(dbswrite(r.db, r.mem, 12, list, trefs, false));
  EXPECT_FALSE(dbswrite(r.db, r.mem, 0, {}, {}, true));
  EXPECT_EQ(r.rr.log(), " *** ERROR, can't write to dbs file QV01.dbs (No space left on device), aborting...\n");
}

TEST(dbsfile, failed_final_write_takes_the_fatal_path) {
  const dbslayout lay{4, 3, false, false, false, 12};
  dbsrun r(lay);
  gen rnd(47);
  dbsgophdr g = rnd.header(lay);
  r.db.gophdr.bit = r.db.gophdr.byte = 0;
  putdbsgophdr(r.db.gophdr, lay, g);
  for (int i = 0; i < g.npics; ++i) compose(r.mem.ctx[std::size_t(slotof(g, i))], lay, rnd.pic(lay, g.types[i]));
  ASSERT_TRUE(dbswrite(r.db, r.mem, g.npics, std::span(g.list.data(), std::size_t(g.npics)),
                       std::span(g.trefs.data(), std::size_t(g.npics)), false));
  EXPECT_FALSE(r.rr.fatal());
  r.rr.fulldisk();
  EXPECT_FALSE(dbswrite(r.db, r.mem, 0, {}, {}, true));
  EXPECT_TRUE(r.rr.fatal());
  EXPECT_EQ(r.rr.log(), " *** ERROR, can't write to dbs file QV01.dbs (No space left on device), aborting...\n");
}

TEST(dbsfile, a_gop_larger_than_the_assembly_buffer_grows_it_first) {
  const dbslayout lay{22, 18, false, false, true, 12};
  dbsrun r(lay);
  r.mem.streambuf.assign(10, 0);
  gen rnd(53);
  const std::vector<gop> gops = writegops(r, rnd, 2);
  EXPECT_GT(r.mem.streambuf.size(), 100000u);
  readgops(r, gops);
}

}  // namespace
}  // namespace ostrel
