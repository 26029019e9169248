// The bit cursor of every bit writer and reader of the encoder, and the scalar helpers beside it.
//
// A stream is a byte buffer written most significant bit first. Its owner keeps a `bitpos`
// (the buffer and the two positions, encoder/core/bitpos.h) and passes it to every call. Each
// access loads and stores the four bytes at the byte position as one big-endian word, so a buffer
// keeps three bytes of slack beyond the last byte in use, and a read window three bytes beyond the
// last byte read.
//
// Writes leave every bit after the new cursor position, to the end of the four-byte word, at 0:
// a stream written from its start has the same bytes whatever the buffer held before.
//
// These routines sit in the innermost loops of every coder: one call moves at most 32 bits with
// one unaligned load and store and no branch on the data. A call outside its contract (more
// bits than the four-byte word holds past the bit position, a bit position outside 0..7) is a
// programming error that the asserts catch; it is never turned into a silently shortened value.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include <cmath>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "encoder/core/bitpos.h"

namespace ostrel {

namespace bitsdetail {

inline uint32_t loadbe32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}

inline void storebe32(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

}  // namespace bitsdetail

// Bits written or read so far: byte position x 8 + bit position.
inline int32_t bitsdone(const bitpos& bp) { return bp.byte * 8 + bp.bit; }

// Appends the low n bits (0..32) of value. n + bit position must not exceed 32. The bits of a
// value above n are dropped on purpose (a negative escape level writes its two's complement).
// n = 0 moves nothing but clears the bits after the cursor in the four-byte word.
inline void putbits(uint32_t value, int n, bitpos& bp) {
  assert(bp.bit >= 0 && bp.bit <= 7);
  assert(n >= 0 && n + bp.bit <= 32);
  uint8_t* p = bp.buf + bp.byte;
  const uint32_t keep = ~(0xFFFFFFFFu >> bp.bit);  // the top `bit` bits already written
  const uint64_t low = value & uint32_t((uint64_t{1} << n) - 1);
  const uint32_t field = uint32_t(low << ((32 - n - bp.bit) & 63));
  bitsdetail::storebe32(p, (bitsdetail::loadbe32(p) & keep) | field);
  const int32_t s = n + bp.bit;
  bp.byte += s >> 3;
  bp.bit = s & 7;
}

// The next n bits (1..32) as an unsigned number, without moving. n + bit position <= 32.
inline uint32_t peekbits(int n, const bitpos& bp) {
  assert(bp.bit >= 0 && bp.bit <= 7);
  assert(n >= 1 && n + bp.bit <= 32);
  return (bitsdetail::loadbe32(bp.buf + bp.byte) << bp.bit) >> (32 - n);
}

// Advances the cursor by n bits (n >= 0).
inline void skipbits(int n, bitpos& bp) {
  assert(n >= 0 && bp.bit >= 0 && bp.bit <= 7);
  const int32_t s = n + bp.bit;
  bp.byte += s >> 3;
  bp.bit = s & 7;
}

// The next n bits (1..32) as an unsigned number; the cursor advances by n. n + bit position <= 32.
inline uint32_t getbits(int n, bitpos& bp) {
  const uint32_t v = peekbits(n, bp);
  skipbits(n, bp);
  return v;
}

// Zero-pads to the next byte boundary; an aligned cursor is left as it is. Afterwards the byte
// position is the number of bytes written.
inline void alignbits(bitpos& bp) {
  if (bp.bit != 0) putbits(0, 8 - bp.bit, bp);
}

// Number of significant bits of abs(x): 0 for 0, 32 for the most negative value. It is the
// dct_dc_size of a DC difference.
inline int bitsize(int32_t x) {
  const uint32_t u = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
  return std::bit_width(u);
}

// Logical shifts and powers of two by n mod 32.
inline int32_t lshr(int32_t x, int n) { return int32_t(uint32_t(x) >> (n & 31)); }
inline int32_t lshl(int32_t x, int n) { return int32_t(uint32_t(x) << (n & 31)); }
inline int32_t pow2(int n) { return int32_t(1u << (n & 31)); }

// floor(x + 0.5): halves round towards plus infinity (2.5 -> 3, -2.5 -> -2). The encoder's
// float-to-integer rounding. 2x + 0.5 is formed exactly in double precision and rounded to the
// nearest even integer; halving that with an arithmetic shift gives the floor of x + 0.5 (a tie
// lands on the even neighbour, which the shift maps to the upper half). The same sum in single
// precision would round first and give 1 for the largest float below 0.5.
// Defined for every input: a result beyond the 32-bit range saturates (INT32_MIN, INT32_MAX; the
// infinities too) and NaN gives 0, so a rate-control value that came out of a division by zero
// can never reach an undefined conversion. Values in range take the one-conversion path with a
// single predicted test (NaN fails it); the rest go the cold way.
namespace bitsdetail {

inline int64_t nearesteven(double y) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(y));  // round to nearest even (the default mode)
#else
  return static_cast<int64_t>(std::nearbyint(y));
#endif
}

[[gnu::cold, gnu::noinline]] inline int32_t roundhalfwide(double y) {
  if (y != y) return 0;
  if (y >= 4294967296.0) return INT32_MAX;
  if (y <= -4294967296.0) return INT32_MIN;
  const int64_t r = nearesteven(y) >> 1;  // within [-2^31, 2^31]: only +2^31 exceeds
  return int32_t(r > INT32_MAX ? int64_t{INT32_MAX} : r);
}

}  // namespace bitsdetail

inline int32_t roundhalf(float x) {
  const double y = double(x) * 2.0 + 0.5;
  if (std::fabs(y) < 2147483648.0) [[likely]]
    return static_cast<int32_t>(bitsdetail::nearesteven(y)) >> 1;
  return bitsdetail::roundhalfwide(y);
}

// The other two conversions that rate control names, defined the same way for every input:
// NaN gives 0 and a result beyond the target type saturates. Every float, double and long double
// converts exactly to long double, so one form serves all three precisions.

// Truncation toward zero.
inline int32_t trunc32(long double x) {
  if (x != x) return 0;
  if (x >= 2147483648.0L) return INT32_MAX;
  if (x <= -2147483649.0L) return INT32_MIN;
  return int32_t(x);
}

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). The truncated value and the
// exact remainder (x less its integer part is exact in any binary format) decide; no library call,
// since the rate planning runs it in its innermost loops.
inline int64_t nint64(long double x) {
  if (x != x) return 0;
  if (x >= 9223372036854775808.0L) return INT64_MAX;
  if (x < -9223372036854775808.0L) return INT64_MIN;
  int64_t r = static_cast<int64_t>(x);
  const long double frac = x - static_cast<long double>(r);
  if (frac >= 0.5L && r < INT64_MAX) ++r;  // 2^63 - 0.5 saturates
  if (frac <= -0.5L) --r;
  return r;
}
inline int32_t nint32(long double x) {
  const int64_t r = nint64(x);
  return int32_t(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
}

}  // namespace ostrel
