// The code tables, the macroblock-layer writers bit for bit, and the counters against the writers.
// That the tables are the standard's is shown end to end by the decoders in test_stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/dctwalk.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel {
namespace {

using testkit::bitsof;
using testkit::nospace;

// Builds the code as a string of '0' and '1', most significant of its len bits first: code 3 with
// len 4 gives "0011", so leading zeros are kept.
std::string str(const vlc& c) {
  std::string s;
  for (int i = c.len - 1; i >= 0; --i) s += char('0' + (c.code >> i & 1));
  return s;
}

// No code of the set is a prefix of another (which also rules out repeated codes).
void expectprefixfree(const std::vector<std::string>& codes, const char* table) {
  // Checks every ordered pair, so two equal codes are each a prefix of the other and are reported
  // twice.
  for (size_t i = 0; i < codes.size(); ++i) {
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i != j && codes[j].starts_with(codes[i])) {
        ADD_FAILURE() << table << ": " << codes[i] << " is a prefix of " << codes[j];
      }
    }
  }
}

// Collects only the entries with a non-zero length; a zero length marks a slot of the table that
// holds no code.
template <class T>
std::vector<std::string> present(const T& table) {
  std::vector<std::string> out;
  for (const vlc& c : table) {
    if (c.len) out.push_back(str(c));
  }
  return out;
}

TEST(vlctabs, every_table_is_prefix_free_and_complete_where_it_must_be) {
  // The increment table must hold 33 codes, and the escape is added before the prefix check
  // because a reader must tell it apart from each of them.
  auto b1 = present(addrinctab);
  EXPECT_EQ(b1.size(), 33u);
  b1.push_back(str(mbescape));
  expectprefixfree(b1, "B.1");

  // The sizes of the three macroblock type tables, in the order they are indexed in mbtypetab.
  const int typesets[3] = {2, 7, 11};  // codes of tables B.2, B.3, B.4
  for (int t = 0; t < 3; ++t) {
    const auto codes = present(mbtypetab[t]);
    EXPECT_EQ(int(codes.size()), typesets[t]);
    expectprefixfree(codes, "B.2-B.4");
  }
  const auto cbp = present(cbptab);
  EXPECT_EQ(cbp.size(), 64u);
  expectprefixfree(cbp, "B.9");

  // Code 0 carries no sign, while every other code is followed by one sign bit; both signed forms
  // go in, so the check covers the bit strings a reader actually meets.
  std::vector<std::string> mc{str(motioncodetab[0])};  // with their sign bits
  for (int m = 1; m <= 16; ++m) {
    mc.push_back(str(motioncodetab[m]) + "0");
    mc.push_back(str(motioncodetab[m]) + "1");
  }
  expectprefixfree(mc, "B.10");

  EXPECT_EQ(present(dcsizelumtab).size(), 12u);
  EXPECT_EQ(present(dcsizechromtab).size(), 12u);
  expectprefixfree(present(dcsizelumtab), "B.12");
  expectprefixfree(present(dcsizechromtab), "B.13");

  // Each coefficient table is checked together with its own end-of-block code and the shared
  // escape, and no code may exceed 16 bits.
  for (int t = 0; t < 2; ++t) {
    auto codes = present(dcttab[t]);
    EXPECT_EQ(int(codes.size()), dctentries);
    codes.push_back(str(dcteob[t]));
    codes.push_back(str(dctescape));
    expectprefixfree(codes, t ? "B.15" : "B.14");
    for (const auto& c : codes) EXPECT_LE(c.size(), 16u);
  }
  // dctrunoff[run] must be the sum of dctmaxlevel over all smaller runs, so that the entries of
  // one run follow those of the run before with no gap; for example, run 2 starts after run 0's
  // and run 1's levels. The total must be dctentries.
  int entries = 0;
  for (int run = 0; run < 32; ++run) {
    EXPECT_EQ(dctrunoff[run], entries);
    entries += dctmaxlevel[run];
  }
  EXPECT_EQ(entries, dctentries);
}

TEST(vlctabs, scans_are_permutations) {
  // Each scan maps the 64 scan positions to raster indices; counting hits per raster index shows
  // that every index appears exactly once.
  for (const auto* scan : {&zigzagraster, &alternateraster}) {
    std::vector<int> seen(64, 0);
    for (uint8_t r : *scan) ++seen[r];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
  }
}

// The level walk visits exactly the (run, level) pairs that a walk over every scan position
// finds, from either start, over blocks from empty to full (both scans, both mask forms).
TEST(dctwalk, levels_visit_every_non_zero_level_in_scan_order) {
  std::mt19937 rng(19);
  // The fixed blocks are an empty one, one with only raster index 63 set, and a full one; 200
  // random blocks follow, where a coefficient is set with chance density/64 to a value in
  // -2047..2047, with 0 replaced by 1.
  std::vector<coefblk> blocks(3);
  blocks[1].c[63] = -1;  // the last raster index only
  for (int16_t& c : blocks[2].c) c = 5;
  for (int density : {1, 4, 16, 32, 60})
    for (int rep = 0; rep < 40; ++rep) {
      coefblk b{};
      for (int16_t& c : b.c) {
        if (int(rng() % 64) >= density) continue;
        const int v = int(rng() % 4095) - 2047;
        c = int16_t(v != 0 ? v : 1);
      }
      blocks.push_back(b);
    }
  for (const coefblk& b : blocks) {
    // The two forms of the non-zero raster mask must agree on every block.
    EXPECT_EQ(dctwalk::nonzeroraster(b), dctwalk::nonzerorasterplain(b));
    for (bool alt : {false, true})
      for (int from : {0, 1}) {
        const scanorder& scan = dctwalk::scanof(alt);
        std::vector<std::pair<int, int>> want, got;
        int run = 0;
        // Reference walk: run counts the zeros since the start or the last non-zero level, and
        // trailing zeros give no pair. A start of 1 skips scan position 0.
        for (int k = from; k < 64; ++k) {
          const int level = b.c[scan.raster[std::size_t(k)]];
          if (level == 0) {
            ++run;
          } else {
            want.emplace_back(run, level);
            run = 0;
          }
        }
        dctwalk::levels(b, scan, from, [&](int r, int level) { got.emplace_back(r, level); });
        EXPECT_EQ(got, want) << "alt " << alt << " from " << from;
      }
  }
}

// ---- exact bits

coefblk block(std::initializer_list<std::pair<int, int>> scanpos_level, bool alt = false) {
  // Positions are scan positions mapped through the chosen scan to raster indices. The case names
  // below count positions from 1, so {0, -1} is "position 1".
  coefblk b{};
  for (auto [pos, level] : scanpos_level) b.c[(alt ? alternateraster : zigzagraster)[pos]] = int16_t(level);
  return b;
}

struct bitcase {
  const char* name;
  std::string bits;
  std::string want;
};

TEST(mbwriters, exact_bits) {
  // f_code values for the four vector components (forward and backward, horizontal and vertical).
  const std::array<int32_t, 4> f1{1, 1, 1, 1}, f2{2, 2, 2, 2};
  // The horizontal component; the vertical one is 0 and adds its code 1.
  auto mv = [](std::array<int32_t, 4> f, int16_t v) {
    // Writes a forward vector only, with a zero predictor, and requires putmvs to report no
    // component out of range.
    return bitsof([&](bitpos& bp) {
      const std::array<int16_t, 4> m{v, 0, 0, 0};
      std::array<int32_t, 4> pred{};
      EXPECT_EQ(putmvs(bp, true, false, m, pred, f), 0);
    });
  };
  auto addr = [](int inc) { return bitsof([&](bitpos& bp) { putaddrinc(bp, inc); }); };
  auto nonintra = [](const coefblk& b) { return bitsof([&](bitpos& bp) { putnonintrablk(bp, b, false); }); };
  // The trial position gets a second stream; only the bits at bp are compared.
  auto intra = [](const coefblk& b, int blkno, int mode) {
    return bitsof([&](bitpos& bp) {
      std::array<int32_t, 3> pred{};
      std::vector<uint8_t> t(64);
      bitpos trial{t.data(), 0, 0};
      putintrablk(bp, &trial, b, blkno, pred, mode, false);
    });
  };
  // The macroblock escape adds 33 to the increment: 34 is one escape then the code of 1, 66 is one
  // escape then the code of 33, and 100 = 3 * 33 + 1 is three escapes then "1".
  const std::string esc = "0000 0001 000";
  const bitcase cases[] = {
      {"increment 1", addr(1), "1"},
      {"increment 33: no escape", addr(33), "0000 0011 000"},
      {"increment 34: one escape and 1", addr(34), esc + "1"},
      {"increment 66: one escape and the code of 33", addr(66), esc + "0000 0011 000"},
      {"increment 67: two escapes and 1", addr(67), esc + esc + "1"},
      {"increment 100", addr(100), esc + esc + esc + "1"},
      {"non-intra -1 at position 1", nonintra(block({{0, -1}})), "11 10"},
      {"non-intra +1 at position 1", nonintra(block({{0, 1}})), "10 10"},
      {"non-intra +1 at position 2", nonintra(block({{1, 1}})), "011 0 10"},
      {"non-intra +2 at position 1 takes the table", nonintra(block({{0, 2}})), "0100 0 10"},
      {"non-intra: second +1 at run 0 is 11s", nonintra(block({{0, 1}, {1, 1}})), "10 11 0 10"},
      {"run 3 level 100: escape", nonintra(block({{3, 100}})), "000001 000011 0000 0110 0100 10"},
      {"run 40 level 1: escape", nonintra(block({{40, -1}})), "000001 101000 1111 1111 1111 10"},
      {"level 3000 is sent as 2047", nonintra(block({{0, 3000}})), "000001 000000 0111 1111 1111 10"},
      {"level -3000 is sent as -2047", nonintra(block({{0, -3000}})), "000001 000000 1000 0000 0001 10"},
      {"intra luminance DC -3", intra(block({{0, -3}}), 1, 0), "01 00 10"},
      {"intra luminance DC 0", intra(block({}), 1, 0), "100 10"},
      {"intra chrominance DC 0, B.15", intra(block({}), 5, 1), "00 0110"},
      {"intra chrominance DC 255", intra(block({{0, 255}}), 6, 0), "1111 1110 11111111 10"},
      {"intra AC run 0 level 1, B.14 and B.15", intra(block({{1, 1}}), 1, 0) + "|" + intra(block({{1, 1}}), 1, 1),
       "100 11 0 10|100 10 0 0110"},
      {"motion f_code 2 difference 5", mv(f2, 5), "0001 0 0 1"},
      {"motion f_code 2 difference 6", mv(f2, 6), "0001 0 1 1"},
      {"motion f_code 2 difference -5", mv(f2, -5), "0001 1 0 1"},
      {"motion f_code 1 difference 16 wraps to -16", mv(f1, 16), "0000 0011 00 1 1"},
      {"motion difference 0", mv(f2, 0), "1 1"},
  };
  // Expected strings are written with spaces for reading; nospace removes them before the
  // comparison.
  for (const bitcase& c : cases) EXPECT_EQ(c.bits, nospace(c.want)) << c.name;
}

TEST(mbwriters, putmvs_order_predictors_and_f_codes) {
  const std::array<int16_t, 4> m{3, -2, -40, 17};
  const std::array<int32_t, 4> f{1, 2, 3, 4};
  std::array<int32_t, 4> pred{1, 1, 1, 1};
  // Both directions are written, so all four predictors take the vector's values.
  const std::string both = bitsof([&](bitpos& bp) { EXPECT_EQ(putmvs(bp, true, true, m, pred, f), 0); });
  EXPECT_EQ(pred, (std::array<int32_t, 4>{3, -2, -40, 17}));
  // f_code 1: d 2 -> 001 0; f_code 2: d -3 -> t 4, code 2, residual 0 -> 001 1 0;
  // f_code 3: d -41 -> t 44, code 11, residual 0 -> 0000 0100 01 1 00;
  // f_code 4: d 16 -> t 23, code 2, residual 7 -> 001 0 111.
  EXPECT_EQ(both, nospace("0010 001 1 0 0000 0100 01 1 00 001 0 111"));

  pred = {5, 5, 5, 5};
  // Only the backward pair is written here; the return value is not checked.
  const std::string back = bitsof([&](bitpos& bp) { putmvs(bp, false, true, m, pred, f); });
  EXPECT_EQ(pred, (std::array<int32_t, 4>{5, 5, -40, 17}));  // the forward pair is untouched
  EXPECT_FALSE(back.empty());
}

// A difference beyond the range even after the wrap is reported and still written with a code
// of Table B.10, reduced modulo the range, so that the stream stays decodable.
TEST(mbwriters, putmvs_reports_a_vector_the_f_code_cannot_express) {
  const std::array<int32_t, 4> f{1, 1, 1, 1};
  const std::array<int16_t, 4> m{100, 0, 0, 0};
  std::array<int32_t, 4> pred{};
  int bad = -1;
  const std::string s = bitsof([&](bitpos& bp) { bad = putmvs(bp, true, false, m, pred, f); });
  // The return counts the components that cannot be expressed; here only the horizontal one.
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(s, nospace("0000 11 0 1"));  // 100 = 4 (mod 32): motion_code 4, then the vertical 0
  // The predictor takes the real difference, 100, not the reduced value.
  EXPECT_EQ(pred[0], 100);
}

TEST(mbwriters, intra_vlc_mode_2_streams_differ_only_in_ac_and_end_of_block) {
  const coefblk b = block({{0, -7}, {1, 3}, {2, -1}, {5, 2}, {40, 1}, {63, 300}});
  std::array<int32_t, 3> pred{};
  std::vector<uint8_t> sbuf(256), tbuf(256);
  bitpos s{sbuf.data(), 0, 0}, t{tbuf.data(), 0, 0};
  // With vlcboth the B.14 stream goes to s and the B.15 stream to t; both begin with the same DC
  // bits.
  putintrablk(s, &t, b, 1, pred, vlcboth, false);
  EXPECT_EQ(pred[0], -7);
  auto tostr = [](const std::vector<uint8_t>& buf, const bitpos& bp) {
    std::string r;
    // Reads bits most significant first from each byte, up to the writer's bit count.
    for (int i = 0; i < bitsdone(bp); ++i) r += char('0' + (buf[i >> 3] >> (7 - (i & 7)) & 1));
    return r;
  };
  const std::string a = tostr(sbuf, s), c = tostr(tbuf, t);
  const std::string dcbits = nospace("101 000");  // size 3 (101), -7 + 7 = 0 in 3 bits
  ASSERT_TRUE(a.starts_with(dcbits));
  ASSERT_TRUE(c.starts_with(dcbits));
  std::array<int32_t, 3> p0{}, p1{};
  // Single-table modes with no trial stream must reproduce each of the two streams exactly.
  const std::string only14 = bitsof([&](bitpos& bp) { putintrablk(bp, nullptr, b, 1, p0, vlcb14, false); });
  const std::string only15 = bitsof([&](bitpos& bp) { putintrablk(bp, nullptr, b, 1, p1, vlcb15, false); });
  EXPECT_EQ(a, only14);
  EXPECT_EQ(c, only15);
  EXPECT_NE(a, c);
}

// ---- counters against writers

coefblk randomblock(std::mt19937& rng, int density) {
  coefblk b{};
  for (int i = 0; i < 64; ++i) {
    // density is out of 1000; levels are 1..3 in 60% of cases, 1..45 in 30% and 1..2600 in 10%,
    // which reaches past the 2047 that escapes can carry.
    const unsigned r = rng() % 1000;
    if (int(r) >= density) continue;
    const unsigned kind = rng() % 10;
    int level = kind < 6 ? 1 + int(rng() % 3) : kind < 9 ? 1 + int(rng() % 45) : 1 + int(rng() % 2600);
    b.c[i] = int16_t(rng() & 1 ? -level : level);
  }
  // Position 0 is overwritten for every block, so an empty block still has a DC value.
  b.c[0] = int16_t(int(rng() % 2047) - 1023);  // an intra DC level of any precision
  return b;
}

TEST(blkcount, counters_equal_the_bits_the_writers_write) {
  std::mt19937 rng(11);
  std::vector<uint8_t> sbuf(1 << 20), tbuf(1 << 20);
  // Each mode and scan keeps its own predictor chain across 3000 blocks, with densities cycling
  // through 0, 5, 30, 120, 400 and 1000 per mille.
  for (int mode : {vlcb14, vlcb15, vlcboth}) {
    for (bool alt : {false, true}) {
      std::array<int32_t, 3> wpred{}, cpred{};
      for (int i = 0; i < 3000; ++i) {
        const int density = std::array{0, 5, 30, 120, 400, 1000}[i % 6];
        coefblk b = randomblock(rng, density);
        // blkno 1..4 use predictor 0; above 4, odd numbers use predictor 1 and even numbers
        // predictor 2, matching p below.
        const int blkno = 1 + int(rng() % 12);

        bitpos s{sbuf.data(), 0, 0}, t{tbuf.data(), 0, 0};
        const std::array<int32_t, 3> before = wpred;
        putintrablk(s, &t, b, blkno, wpred, mode, alt);
        ASSERT_EQ(cntintra(b, blkno, cpred, mode, alt), bitsdone(s)) << "block " << i;
        ASSERT_EQ(cpred, wpred) << "block " << i;

        // The estimate replaces the DC term (size code + differential) by 4 bits.
        std::array<int32_t, 3> same = before;
        const int p = blkno <= 4 ? 0 : blkno % 2 ? 1 : 2;
        same[p] = b.c[0];  // difference 0: only the size-0 code is the DC term
        bitpos z{sbuf.data(), 0, 0};
        // The B.14 stream stands in for vlcboth, because that mode's primary stream is the B.14
        // one.
        putintrablk(z, &t, b, blkno, same, mode == vlcboth ? vlcb14 : mode, alt);
        // Bits of the size-0 DC code: 3 for luminance, 2 for chrominance.
        const int size0 = blkno <= 4 ? 3 : 2;
        ASSERT_EQ(cntintraac(b, mode, alt), bitsdone(z) - size0 + 4) << "block " << i;

        // Non-intra coding is checked only for blocks with some non-zero coefficient.
        if (std::any_of(std::begin(b.c), std::end(b.c), [](int16_t x) { return x != 0; })) {
          bitpos n{sbuf.data(), 0, 0};
          putnonintrablk(n, b, alt);
          ASSERT_EQ(cntnonintra(b, alt), bitsdone(n)) << "block " << i;
          // The two non-intra counters must both give the writer's exact count.
          ASSERT_EQ(cntnonintra2(b, alt), bitsdone(n)) << "block " << i;
        }
      }
    }
  }
}

TEST(blkcount, edge_counts) {
  const coefblk zero{};
  // The empty block is the 2-bit end of block alone. For AC, 4 bits plus end of block give 6 with
  // B.14 and 8 with B.15's 4-bit end of block.
  EXPECT_EQ(cntnonintra(zero, false), 2);
  EXPECT_EQ(cntintraac(zero, vlcb14, false), 6);
  EXPECT_EQ(cntintraac(zero, vlcboth, false), 6);
  EXPECT_EQ(cntintraac(zero, vlcb15, false), 8);
  // "10" then end of block gives 4; {1,1} is "0110" plus end of block, 6; level 500 at run 0 takes
  // a 24-bit escape (6 + 6 + 12).
  EXPECT_EQ(cntnonintra(block({{0, 1}}), false), 4);
  EXPECT_EQ(cntnonintra(block({{1, 1}}), false), 6);
  EXPECT_EQ(cntnonintra(block({{1, 1}, {2, 500}}), false), 6 + 24);
  std::array<int32_t, 3> pred{};
  // Luminance size 0 is 3 bits plus end of block: 5 with B.14, 7 with B.15. vlcboth counts like
  // B.14.
  EXPECT_EQ(cntintra(zero, 1, pred, vlcb14, false), 5);
  EXPECT_EQ(cntintra(zero, 1, pred, vlcb15, false), 7);
  EXPECT_EQ(cntintra(zero, 1, pred, vlcboth, false), 5);
}

// Counting a row of intra blocks leaves the predictors where writing leaves them, so the DC
// differences of a counted picture equal those of a written one.
TEST(blkcount, cntintra_keeps_the_writers_dc_chain) {
  std::mt19937 rng(3);
  std::vector<uint8_t> buf(1 << 16);
  std::array<int32_t, 3> wpred{}, cpred{};
  for (int mb = 0; mb < 200; ++mb) {
    // Blocks 1..8 run through all three predictors: four luminance blocks, then chrominance blocks
    // alternating between predictors 1 and 2.
    for (int blkno = 1; blkno <= 8; ++blkno) {
      coefblk b{};
      // DC values in -255..255.
      b.c[0] = int16_t(int(rng() % 511) - 255);
      bitpos bp{buf.data(), 0, 0};
      const std::array<int32_t, 3> before = wpred;
      putintrablk(bp, nullptr, b, blkno, wpred, vlcb14, false);
      const int c = cntintra(b, blkno, cpred, vlcb14, false);
      ASSERT_EQ(c, bitsdone(bp));
      ASSERT_EQ(cpred, wpred);
      const int p = blkno <= 4 ? 0 : blkno % 2 ? 1 : 2;
      // After writing, the block's own predictor holds its DC value and the other two are
      // unchanged.
      EXPECT_EQ(wpred[p], b.c[0]);
      for (int q = 0; q < 3; ++q) {
        if (q != p) {
          EXPECT_EQ(wpred[q], before[q]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
