// The bit cursor and the scalar helpers: tables of cases, a property test against a plain
// bit-by-bit model, and roundhalf against exact arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "encoder/bitstream/bits.h"

namespace ostrel {
namespace {

// Builds a zeroed buffer of `size` bytes whose leading bytes come from the list; the tables use
// the size to set how many leading bytes an expectation compares.
std::vector<uint8_t> bytes(std::initializer_list<int> l, size_t size = 16) {
  std::vector<uint8_t> b(size, 0);
  size_t i = 0;
  for (int x : l) b[i++] = uint8_t(x);
  return b;
}

// ---- putbits

struct putcase {
  const char* name;
  std::vector<uint8_t> before;  // buffer before the call (16 bytes)
  // Cursor position: `byte` indexes the buffer and `bit` counts 0..7 from the most significant bit
  // of that byte, as "one bit at the end of a byte" shows (bit 7 of 0x80 set gives 0x81).
  int bit, byte;                // cursor before
  uint32_t value;
  int n;
  std::vector<uint8_t> after;  // first bytes after the call
  int endbit, endbyte;
};

// The cases pin down that putbits writes into the 32-bit window starting at the cursor byte,
// keeping the bits above the cursor and clearing the rest of the window. For example, 0xA5 in 8
// bits at bit 5 over 0xFF bytes gives 11111 10100101 000 = 0xFD 0x28, zeroes bytes 2 and 3, leaves
// byte 4, and ends at bit 13 (byte 1, bit 5).
TEST(bits, putbits_table) {
  const putcase cases[] = {
      {"32 ones at bit 0", bytes({}), 0, 0, 0xFFFFFFFF, 32, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0}, 5), 0, 4},
      {"8 bits at bit 5 keep the top 5, clear the rest of the word",
       bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 5, 0, 0xA5, 8, bytes({0xFD, 0x28, 0, 0, 0xFF}, 5), 5, 1},
      {"-3 in 12 bits is its two's complement", bytes({}), 0, 0, uint32_t(-3), 12,
       bytes({0xFF, 0xD0, 0}, 3), 4, 1},
      {"high bits of the value beyond n are dropped", bytes({}), 0, 0, 0xFFFFFF05, 4,
       bytes({0x50}, 1), 4, 0},
      {"n 0 clears the word after the cursor and moves nothing", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       3, 0, 0xFFFFFFFF, 0, bytes({0xE0, 0, 0, 0, 0xFF}, 5), 3, 0},
      {"n 0 at bit 0 clears the whole word", bytes({0x12, 0x34, 0x56, 0x78, 0x9A}), 0, 0, 1, 0,
       bytes({0, 0, 0, 0, 0x9A}, 5), 0, 0},
      {"25 bits at bit 7 fill the word exactly", bytes({}), 7, 2, 0x1FFFFFF, 25,
       bytes({0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0}, 7), 0, 6},
      {"one bit at the end of a byte", bytes({0x80}), 7, 0, 1, 1, bytes({0x81, 0}, 2), 0, 1},
  };
  for (const putcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf = c.before;
    bitpos bp{buf.data(), c.bit, c.byte};
    putbits(c.value, c.n, bp);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.after.size()), c.after);
    EXPECT_EQ(bp.bit, c.endbit);
    EXPECT_EQ(bp.byte, c.endbyte);
    // The write moves only the position, never the buffer pointer.
    EXPECT_EQ(bp.buf, buf.data());
  }
}

// A random mix of writes gives the bits of a plain model, whatever the buffer held before, and
// reads back through getbits and peekbits.
TEST(bits, writes_match_a_bit_model_and_read_back) {
  // A fixed seed makes a failing sequence repeat on every run.
  std::mt19937 rng(7);
  // Three different fills show that no written or padding bit depends on what the buffer held
  // before.
  for (int fill : {0x00, 0xFF, 0x5A}) {
    std::vector<uint8_t> buf(20000, uint8_t(fill));
    bitpos bp{buf.data(), 0, 0};
    std::vector<bool> model;
    std::vector<std::pair<uint32_t, int>> writes;
    // Stopping at 16000 bytes leaves headroom in the 20000-byte buffer for the whole window
    // putbits touches past the cursor.
    while (bp.byte < 16000) {
      // n runs from 0 to 32 - bit, so bit + n never exceeds 32; at bit 5, for instance, n is
      // 0..27.
      const int n = int(rng() % (33 - bp.bit));  // keeps n + bit <= 32
      const uint32_t v = rng();
      putbits(v, n, bp);
      // Keeps only the low n bits of v as the value a read should return; n == 32 is taken whole
      // because 1u << 32 is undefined.
      writes.emplace_back(n == 32 ? v : v & ((1u << n) - 1), n);
      // The model holds each value most significant bit first, the order putbits lays the bits
      // down.
      for (int i = n - 1; i >= 0; --i) model.push_back(v >> i & 1);
      ASSERT_EQ(bitsdone(bp), int(model.size()));
    }
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(bool(buf[i >> 3] >> (7 - (i & 7)) & 1), model[i]) << "bit " << i;
    }
    // The bits from the last written one up to the next byte boundary must read 0, because putbits
    // clears the window after the cursor.
    for (size_t i = model.size(); i < ((model.size() + 7) & ~size_t{7}); ++i) {
      ASSERT_EQ(buf[i >> 3] >> (7 - (i & 7)) & 1, 0) << "padding bit " << i;
    }
    bitpos rd{buf.data(), 0, 0};
    for (const auto& [v, n] : writes) {
      // Zero-length writes are skipped because a zero-length getbits is outside the contract (see
      // the death test).
      if (n == 0) continue;
      ASSERT_EQ(peekbits(n, rd), v);
      ASSERT_EQ(getbits(n, rd), v);
    }
    EXPECT_EQ(bitsdone(rd), bitsdone(bp));
  }
}

// ---- reading

struct readcase {
  const char* name;
  std::vector<uint8_t> buf;
  int bit, byte, n;
  uint32_t value;
  int endbit, endbyte;  // after getbits / skipbits
};

// peekbits must return the value and leave the cursor where it was, while getbits and skipbits
// both advance it by n. "From a later byte" reads bits 1..3 of 0xC0 (100) as 4 and ends at bit 4.
TEST(bits, getbits_peekbits_skipbits_table) {
  const readcase cases[] = {
      {"8 bits at bit 0", bytes({0x12, 0x34}), 0, 0, 8, 0x12, 0, 1},
      {"12 bits at bit 4", bytes({0x12, 0x34, 0x56}), 4, 0, 12, 0x234, 0, 2},
      {"1 bit", bytes({0x80}), 0, 0, 1, 1, 1, 0},
      {"32 bits at bit 0", bytes({0xDE, 0xAD, 0xBE, 0xEF}), 0, 0, 32, 0xDEADBEEF, 0, 4},
      {"25 bits at bit 7", bytes({0x01, 0xFF, 0xFF, 0xFF}), 7, 0, 25, 0x1FFFFFF, 0, 4},
      {"from a later byte", bytes({0, 0, 0xC0}), 1, 2, 3, 0x4, 4, 2},
      {"9 bits across a byte", bytes({0x00, 0xFF, 0x80}), 7, 0, 9, 0x0FF, 0, 2},
  };
  for (const readcase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor type holds a mutable pointer, so the const table bytes are cast to fit it.
    bitpos bp{const_cast<uint8_t*>(c.buf.data()), c.bit, c.byte};
    EXPECT_EQ(peekbits(c.n, bp), c.value);
    EXPECT_EQ(bp.bit, c.bit);
    EXPECT_EQ(bp.byte, c.byte);
    bitpos g = bp;
    EXPECT_EQ(getbits(c.n, g), c.value);
    EXPECT_EQ(g.bit, c.endbit);
    EXPECT_EQ(g.byte, c.endbyte);
    bitpos s = bp;
    skipbits(c.n, s);
    EXPECT_EQ(s.bit, c.endbit);
    EXPECT_EQ(s.byte, c.endbyte);
  }
}

// A null buffer shows that skipbits only moves the position. {2, 5, 100}: 2 + 100 = 102 bits is 12
// bytes and 6 bits, so the cursor ends at byte 17, bit 6.
TEST(bits, skipbits_any_length) {
  const struct {
    int bit, byte, n, endbit, endbyte;
  } cases[] = {{0, 0, 0, 0, 0}, {3, 1, 5, 0, 2}, {3, 1, 4, 7, 1}, {7, 0, 32, 7, 4}, {2, 5, 100, 6, 17}};
  for (const auto& c : cases) {
    bitpos bp{nullptr, c.bit, c.byte};
    skipbits(c.n, bp);
    EXPECT_EQ(bp.bit, c.endbit) << c.n;
    EXPECT_EQ(bp.byte, c.endbyte) << c.n;
  }
}

// ---- alignbits

TEST(bits, alignbits_table) {
  const struct {
    const char* name;
    std::vector<uint8_t> before;
    int bit, byte;
    std::vector<uint8_t> after;
    int endbyte;
  } cases[] = {
      {"aligned: nothing changes", bytes({0xFF, 0xFF}), 0, 1, bytes({0xFF, 0xFF}, 2), 1},
      {"bit 3: the five low bits are cleared", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 3, 0,
       bytes({0xE0, 0, 0, 0, 0xFF}, 5), 1},
      {"bit 7", bytes({0xFF, 0xFF}), 7, 0, bytes({0xFE, 0}, 2), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf = c.before;
    bitpos bp{buf.data(), c.bit, c.byte};
    alignbits(bp);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.after.size()), c.after);
    EXPECT_EQ(bp.bit, 0);
    EXPECT_EQ(bp.byte, c.endbyte);
  }
}

// ---- contracts: a call that would lose bits is a programming error, never a short stream

#ifndef NDEBUG
void putat(int bit, uint32_t value, int n) {
  std::vector<uint8_t> buf(16, 0);
  bitpos bp{buf.data(), bit, 0};
  putbits(value, n, bp);
}
void getat(int bit, int n, bool peek) {
  std::vector<uint8_t> buf(16, 0);
  bitpos bp{buf.data(), bit, 0};
  if (peek) (void)peekbits(n, bp);
  else (void)getbits(n, bp);
}

TEST(bitsDeathTest, calls_outside_the_contract_assert) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(putat(1, 0xFFFFFFFF, 32), "");  // 33 bits past the word start
  EXPECT_DEATH(putat(8, 1, 1), "");            // bit position outside 0..7
  EXPECT_DEATH(putat(0, 1, 33), "");
  // A zero-length getbits asserts, and so does asking for 4 + 29 = 33 bits past the word start
  // through peekbits or getbits.
  EXPECT_DEATH(getat(0, 0, false), "");
  EXPECT_DEATH(getat(4, 29, true), "");
  EXPECT_DEATH(getat(4, 29, false), "");
}
#endif

// ---- scalar helpers

TEST(bits, bitsize_and_shifts) {
  // bitsize counts the bits of the magnitude: 0 needs 0, both 255 and -255 need 8, and INT32_MIN,
  // whose magnitude is 2^31, needs 32.
  const struct {
    int32_t x;
    int size;
  } sizes[] = {{0, 0}, {1, 1}, {-1, 1}, {2, 2}, {255, 8}, {-255, 8}, {256, 9}, {-256, 9},
               {2047, 11}, {-2047, 11}, {INT32_MAX, 31}, {INT32_MIN, 32}};
  for (const auto& c : sizes) EXPECT_EQ(bitsize(c.x), c.size) << c.x;

  // lshr shifts the bit pattern as unsigned, so all-ones shifted by 28 leaves 0xF; 33 acts as 1,
  // hence 0x40000000 becomes 0x20000000.
  EXPECT_EQ(lshr(-1, 28), 0xF);
  EXPECT_EQ(lshr(-1, 32), -1);  // n mod 32
  EXPECT_EQ(lshr(0x40000000, 33), 0x20000000);
  // lshl and pow2 also take the count mod 32, so lshl(3, 33) is 3 << 1 and pow2(32) is 1.
  EXPECT_EQ(lshl(1, 31), INT32_MIN);
  EXPECT_EQ(lshl(3, 33), 6);
  EXPECT_EQ(pow2(0), 1);
  EXPECT_EQ(pow2(8), 256);
  EXPECT_EQ(pow2(32), 1);
  EXPECT_EQ(pow2(31), INT32_MIN);
}

// Reference rounding: floor(x + 0.5) with the sum formed in long double, which is exact for the
// float inputs these tests pass.
int32_t exactround(float x) { return int32_t(std::floor(static_cast<long double>(x) + 0.5L)); }

TEST(bits, roundhalf_table) {
  // For the largest float below 0.5, adding 0.5f in float rounds the sum to 1.0, so a plain float
  // version would give 1 where the expected result is 0.
  const float below_half = std::nextafter(0.5f, 0.0f);
  const struct {
    float x;
    int32_t r;
  } cases[] = {{2.5f, 3},          {-2.5f, -2},  {-0.5f, 0},   {-0.6f, -1},  {3.0f, 3},
               {below_half, 0},    {-below_half, 0}, {0.5f, 1}, {1.5f, 2},   {-1.5f, -1},
               {0.0f, 0},          {-0.0f, 0},   {8388607.5f, 8388608}, {-8388607.5f, -8388607},
               {1073741760.0f, 1073741760}, {-1073741760.0f, -1073741760},
               {std::nextafter(1.5f, 0.0f), 1}, {std::nextafter(-1.5f, 0.0f), -1}};
  for (const auto& c : cases) EXPECT_EQ(roundhalf(c.x), c.r) << std::hexfloat << c.x;
}

// Every float a few steps either side of each half-integer up to 2^24, and a sample of the whole
// range below 2^30, against exact arithmetic.
TEST(bits, roundhalf_matches_floor_of_x_plus_half) {
  // Each half-integer k + 0.5 with k in -4096..4095 is checked together with the four floats on
  // each side of it.
  for (int k = -(1 << 12); k < (1 << 12); ++k) {
    float x = float(k) + 0.5f;
    float lo = x, hi = x;
    for (int i = 0; i < 4; ++i) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
      ASSERT_EQ(roundhalf(lo), exactround(lo)) << std::hexfloat << lo;
      ASSERT_EQ(roundhalf(hi), exactround(hi)) << std::hexfloat << hi;
    }
    ASSERT_EQ(roundhalf(x), exactround(x)) << std::hexfloat << x;
  }
  // limit is the bit pattern of 2^30 as a float. Stepping raw patterns by 997 samples every
  // exponent from the subnormals up to 2^30, and the sign bit adds the negatives.
  uint32_t limit;
  const float twoto30 = 1073741824.0f;
  std::memcpy(&limit, &twoto30, 4);
  for (uint32_t u = 0; u < limit; u += 997) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      const uint32_t b = u | sign;
      float x;
      std::memcpy(&x, &b, 4);
      ASSERT_EQ(roundhalf(x), exactround(x)) << std::hexfloat << x;
    }
  }
}

// Beyond the 32-bit range and for values that are not numbers the conversions still have one
// defined result: saturation at the type's bounds, 0 for NaN. The same table runs through the
// three helpers where each one's rounding gives a different result.
TEST(bits, conversions_saturate_and_map_nan_to_zero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float top = std::nextafter(2147483648.0f, 0.0f);  // 2^31 - 128, the largest float below 2^31
  // half rounds ties up, trunc rounds toward zero and nint rounds ties away from zero: -2.5 gives
  // -2, -2 and -3, and -0.7 gives -1, 0 and -1.
  const struct {
    float x;
    int32_t half, trunc, nint;
  } cases[] = {
      {nan, 0, 0, 0},
      {-nan, 0, 0, 0},
      {inf, INT32_MAX, INT32_MAX, INT32_MAX},
      {-inf, INT32_MIN, INT32_MIN, INT32_MIN},
      {3.0e38f, INT32_MAX, INT32_MAX, INT32_MAX},
      {-3.0e38f, INT32_MIN, INT32_MIN, INT32_MIN},
      {2147483648.0f, INT32_MAX, INT32_MAX, INT32_MAX},
      {-2147483648.0f, INT32_MIN, INT32_MIN, INT32_MIN},
      {top, 2147483520, 2147483520, 2147483520},
      {-top, -2147483520, -2147483520, -2147483520},
      {1073741824.0f, 1073741824, 1073741824, 1073741824},
      {-2.5f, -2, -2, -3},
      {2.5f, 3, 2, 3},
      {-0.7f, -1, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundhalf(c.x), c.half) << std::hexfloat << c.x;
    EXPECT_EQ(trunc32(c.x), c.trunc) << std::hexfloat << c.x;
    EXPECT_EQ(nint32(c.x), c.nint) << std::hexfloat << c.x;
  }
  // The wider forms: a double just inside and just outside the 32-bit range, a 64-bit result.
  EXPECT_EQ(trunc32(2147483647.9), INT32_MAX);
  EXPECT_EQ(trunc32(-2147483648.9), INT32_MIN);
  EXPECT_EQ(trunc32(-2147483647.9), -2147483647);
  // Ties go away from zero here, so 2147483646.5 reaches INT32_MAX and -2147483647.5 reaches
  // INT32_MIN without saturating.
  EXPECT_EQ(nint32(2147483646.5), INT32_MAX);
  EXPECT_EQ(nint32(-2147483647.5), INT32_MIN);
  EXPECT_EQ(nint64(1.0e13L + 0.5L), int64_t{10000000000001});
  EXPECT_EQ(nint64(1.0e30L), INT64_MAX);
  EXPECT_EQ(nint64(-1.0e30L), INT64_MIN);
  EXPECT_EQ(nint64(9223372036854775807.5L - 1.0L), INT64_MAX);  // 2^63 - 1.5 rounds up to 2^63 - 1
  EXPECT_EQ(nint64(9223372036854775807.5L), INT64_MAX);         // 2^63 - 0.5: saturated
  EXPECT_EQ(nint64(-0.5L), -1);
  // A value just above -0.5 rounds to 0, whereas -0.5 itself goes away from zero to -1.
  EXPECT_EQ(nint64(-0.49999999999999999L), 0);
}

}  // namespace
}  // namespace ostrel
