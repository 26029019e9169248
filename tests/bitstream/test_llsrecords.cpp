// The lossless file's record layer: frames of every size against the 65536-byte records written
// in the first pass and read back bit by bit in the second, the window at its edge, the last
// record written twice, and short and unwritable files.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/bitstream/llsfile.h"
#include "tests/bitstream/recfixture.h"

namespace ostrel {
namespace {

using testkit::recrun;

constexpr std::size_t framebytes = 1 << 20;

// One piece of a frame's code: a value of n bits (1..24, as the residual coder writes them).
struct piece {
  uint32_t value;
  int n;
};
using framecode = std::vector<piece>;

// A run with a lossless file on unit 30, its frame bit buffer and the record layer.
struct llsrun {
  llsrun() : lls(*rr.run) { llsstartpass(lls, framebuf.data()); }

  // The first pass's reader: one frame coded from position 0, aligned, appended to the file.
  void writeframe(const framecode& code, bool align = true) {
    llsnewframe(lls);
    for (const piece& p : code) putbits(p.value, p.n, lls.cur);
    if (align) alignbits(lls.cur);
    EXPECT_TRUE(llswrite(lls, false));
  }

  recrun rr{encunit::lossless, llsreclen};
  std::vector<uint8_t> framebuf = std::vector<uint8_t>(framebytes + 4, 0);
  llsrecords lls;
};

// A frame of about `bits` bits in random pieces.
framecode randomframe(std::mt19937& rng, int64_t bits) {
  framecode code;
  std::uniform_int_distribution<int> width(1, 24);
  while (bits > 0) {
    const int n = int(std::min<int64_t>(width(rng), bits));
    code.push_back({uint32_t(rng()) & ((1u << n) - 1), n});
    bits -= n;
  }
  return code;
}

int64_t bytesof(const framecode& code) {
  int64_t bits = 0;
  for (const piece& p : code) bits += p.n;
  return (bits + 7) / 8;
}

// The second pass's decoder: each piece read back (peeking first where the decoder would), then
// the cursor to the frame's end.
void readframe(llsrecords& lls, const framecode& code, std::mt19937& rng) {
  for (const piece& p : code) {
    if (p.n <= 25 && rng() % 2) {
      ASSERT_EQ(llspeekbits(lls, p.n), p.value);
    }
    if (rng() % 7 == 0)
      llsskip(lls, p.n);
    else
      ASSERT_EQ(llsgetbits(lls, p.n), p.value);
    ASSERT_LE(lls.cur.byte, llsreclen);
  }
  llsalign(lls);
}

TEST(llsrecords, frames_straddling_the_records_read_back_bit_for_bit) {
  llsrun r;
  std::mt19937 rng(5);
  // Byte sizes: a record exactly, empty, a few bits, more than a record, several records, one
  // byte short of a record, an odd tail.
  const int64_t sizes[] = {8 * 65536, 0, 5, 8 * 70000 - 3, 8 * 200000, 8 * 65535, 17, 8 * 65536 + 1};
  std::vector<framecode> frames;
  int64_t total = 0;
  for (const int64_t bits : sizes) {
    frames.push_back(randomframe(rng, bits));
    r.writeframe(frames.back());
    total += bytesof(frames.back());
    EXPECT_EQ(r.lls.out.fill(), total % llsreclen);
    EXPECT_EQ(r.lls.out.next(), total / llsreclen + 1);
  }
  ASSERT_TRUE(llswrite(r.lls, true));

  // Every data record, then the last partial one twice.
  const std::vector<uint8_t> file = r.rr.bytes();
  const int64_t records = total / llsreclen + 2;
  ASSERT_EQ(int64_t(file.size()), records * llsreclen);
  EXPECT_TRUE(std::equal(file.end() - llsreclen, file.end(), file.end() - 2 * llsreclen));

  llsstartpass(r.lls, r.framebuf.data());
  ASSERT_TRUE(llsprime(r.lls));
  for (const framecode& code : frames) readframe(r.lls, code, rng);
  EXPECT_FALSE(r.rr.fatal());
  EXPECT_EQ(r.lls.in.next(), records + 1);
}

TEST(llsrecords, a_frame_that_fills_the_record_exactly_writes_it_and_an_empty_frame_writes_nothing) {
  llsrun r;
  std::mt19937 rng(7);
  r.writeframe(randomframe(rng, 8 * 65536));
  EXPECT_EQ(r.lls.out.fill(), 0);
  EXPECT_EQ(r.lls.out.next(), 2);
  EXPECT_EQ(r.rr.bytes().size(), std::size_t(llsreclen));
  r.writeframe({});
  EXPECT_EQ(r.lls.out.fill(), 0);
  EXPECT_EQ(r.lls.out.next(), 2);
  EXPECT_EQ(r.rr.bytes().size(), std::size_t(llsreclen));
}

TEST(llsrecords, a_file_shorter_than_a_record_is_two_equal_records_read_without_refill) {
  llsrun r;
  std::mt19937 rng(9);
  const framecode a = randomframe(rng, 8 * 3000 + 3), b = randomframe(rng, 8 * 2000);
  r.writeframe(a);
  r.writeframe(b);
  ASSERT_TRUE(llswrite(r.lls, true));
  const std::vector<uint8_t> file = r.rr.bytes();
  ASSERT_EQ(file.size(), 2u * llsreclen);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + llsreclen, file.begin() + llsreclen));
  ASSERT_TRUE(llsprime(r.lls));
  readframe(r.lls, a, rng);
  readframe(r.lls, b, rng);
  EXPECT_EQ(r.lls.in.next(), 3);
  EXPECT_EQ(r.lls.cur.byte, 5001);
}

// An unaligned frame keeps its last bits: the partial byte goes to the file too.
TEST(llsrecords, an_unaligned_frame_keeps_its_partial_byte) {
  llsrun r;
  r.writeframe({{0b101, 3}}, false);
  r.writeframe({{0xABC, 12}}, false);
  ASSERT_TRUE(llswrite(r.lls, true));
  const std::vector<uint8_t> file = r.rr.bytes();
  EXPECT_EQ(file[0], 0b10100000);
  EXPECT_EQ(file[1], 0xAB);
  EXPECT_EQ(file[2], 0xC0);
}

TEST(llsrecords, reading_to_byte_65536_moves_nothing_and_the_next_byte_moves_the_window) {
  llsrun r;
  std::vector<uint8_t> file(3 * std::size_t(llsreclen));
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13 + i / llsreclen);
  r.rr.setbytes(file);
  ASSERT_TRUE(llsprime(r.lls));
  auto word = [&](std::size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
           file[at + 3];
  };
  for (std::size_t k = 0; k < std::size_t(llsreclen) / 4; ++k) ASSERT_EQ(llsgetbits(r.lls, 32), word(4 * k));
  EXPECT_EQ(r.lls.cur.byte, llsreclen);
  EXPECT_EQ(r.lls.in.next(), 3);
  EXPECT_EQ(llsgetbits(r.lls, 7), uint32_t(file[65536] >> 1));
  EXPECT_EQ(r.lls.in.next(), 3);  // still inside byte 65536
  EXPECT_EQ(llsgetbits(r.lls, 1), uint32_t(file[65536] & 1));
  EXPECT_EQ(r.lls.in.next(), 4);
  EXPECT_EQ(r.lls.cur.byte, 1);
  EXPECT_EQ(llsgetbits(r.lls, 32), word(65537));
  EXPECT_FALSE(r.rr.fatal());
}

TEST(llsrecords, failed_writes_take_the_fatal_path_once) {
  std::mt19937 rng(11);
  {
    llsrun r;
    r.rr.fulldisk();
    llsnewframe(r.lls);
    for (const piece& p : randomframe(rng, 8 * 70000)) putbits(p.value, p.n, r.lls.cur);
    EXPECT_FALSE(llswrite(r.lls, false));
    EXPECT_TRUE(r.rr.fatal());
    EXPECT_FALSE(llswrite(r.lls, false));
    EXPECT_FALSE(llswrite(r.lls, true));
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't write to lossless file, aborting...\n");
  }
  {  // the final writes are checked too
    llsrun r;
    r.writeframe(randomframe(rng, 8 * 1000));
    EXPECT_FALSE(r.rr.fatal());
    r.rr.fulldisk();
    EXPECT_FALSE(llswrite(r.lls, true));
    EXPECT_TRUE(r.rr.fatal());
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't write to lossless file, aborting...\n");
  }
}

TEST(llsrecords, a_short_file_gives_the_read_error_and_reads_stay_in_the_window) {
  std::mt19937 rng(13);
  for (const std::size_t keep : {std::size_t(1000), std::size_t(llsreclen + 5), std::size_t(3 * llsreclen - 1)}) {
    SCOPED_TRACE(keep);
    llsrun r;
    std::vector<framecode> frames;
    for (int k = 0; k < 4; ++k) {
      frames.push_back(randomframe(rng, 8 * 50000));
      r.writeframe(frames.back());
    }
    ASSERT_TRUE(llswrite(r.lls, true));
    std::vector<uint8_t> file = r.rr.bytes();
    file.resize(keep);
    r.rr.setbytes(file);
    bool ok = llsprime(r.lls);
    // A decoder that keeps asking: every read after the error gives 0 and moves nothing.
    for (int k = 0; k < 300000; ++k) {
      const bool dead = r.lls.failed;
      const uint32_t v = llspeekbits(r.lls, 7);
      llsskip(r.lls, 3);
      const uint32_t w = llsgetbits(r.lls, 29);
      if (dead) {
        ASSERT_EQ(v | w, 0u);
      }
      ASSERT_LE(r.lls.cur.byte, llsreclen + 4);
    }
    llsalign(r.lls);
    ok = ok && !r.lls.failed;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.rr.fatal());
    EXPECT_EQ(r.rr.log(), " *** ERROR, can't read from lossless file, aborting...\n");
  }
}

}  // namespace
}  // namespace ostrel
