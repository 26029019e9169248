// The residual code of the lossless intermediate file: how one plane of DPCM residuals
// (-255..255, from dpcmplane) is stored, four residuals at a time.
//
// A group of four is coded by the class of its largest magnitude M:
//   class 0  M = 0       "1"                                                   1 bit
//   class 1  M = 1       "01", a + 1 in 2 bits, 9(b + 1) + 3(c + 1) + (d + 1) in 5 bits   9 bits
//   class k  M < 2^k     k zero bits and a one (k = 2..6), 4 sign bits, four k-bit magnitudes
//   class 7  M >= 64     seven zero bits, 4 sign bits, four 8-bit magnitudes  43 bits
// Signs and magnitudes follow the sample order; a sign bit of 1 is negative (a zero is positive).
// A frame is its Y, U and V planes back to back, padded with zero bits to a byte boundary by the
// caller. The decoder finds the class from one 7-bit look-ahead.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

#include "encoder/bitstream/bits.h"

namespace ostrel {

// The frame bit buffer that receives one coded frame.
inline constexpr int64_t llsbufbytes = int64_t{8} << 20;

// The most bytes one frame's code can take (every group in class 7), byte padding included, for
// planes of the given sample counts (each a multiple of 4). The largest picture the encoder takes
// (1920 x 1152, 4:2:2) needs under 6 MB, so a frame always fits llsbufbytes with the bit cursor's
// three bytes of slack.
int64_t llsframemax(int64_t lumasamples, int64_t chromasamples);

// Appends the groups of `count` residuals (a multiple of 4; a remainder is not coded) at the
// cursor, and adds the bits written to `bits`. Every residual must lie in -255..255.
void llsencode(const int16_t* plane, int count, bitpos& cursor, int64_t& bits);

// What the decoder reads through: the next bits with and without moving (at most 24 bits per
// call), and a move. The lossless file's read window and the in-memory source below offer it.
template <class R>
concept llsbitsource = requires(R& r, int n) {
  { r.peekbits(n) } -> std::convertible_to<uint32_t>;
  { r.getbits(n) } -> std::convertible_to<uint32_t>;
  r.skipbits(n);
};

// Reads the groups of `count` residuals (a multiple of 4; a remainder is left as it is) into
// `plane`. Damaged input gives wrong residuals but never a write outside the plane.
template <llsbitsource R>
void llsdecode(int16_t* plane, int count, R& src) {
  for (int i = 0; i + 4 <= count; i += 4) {
    int16_t* g = plane + i;
    const uint32_t look = src.peekbits(7);
    const int cls = look == 0 ? 7 : 7 - static_cast<int>(std::bit_width(look));
    if (cls == 0) {
      src.skipbits(1);
      g[0] = g[1] = g[2] = g[3] = 0;
      continue;
    }
    if (cls == 1) {
      src.skipbits(2);
      const auto w = static_cast<int>(src.getbits(7));
      const int q = w & 31;
      g[0] = static_cast<int16_t>((w >> 5) - 1);
      g[1] = static_cast<int16_t>(q / 9 - 1);
      g[2] = static_cast<int16_t>(q / 3 % 3 - 1);
      g[3] = static_cast<int16_t>(q % 3 - 1);
      continue;
    }
    uint32_t sign = 0;
    uint32_t mags[4];
    if (cls <= 5) {
      // Prefix, then signs and magnitudes in one read of 4 + 4k bits (12..24).
      src.skipbits(cls + 1);
      const uint32_t v = src.getbits(4 + 4 * cls);
      sign = v >> (4 * cls);
      const uint32_t mask = (1u << cls) - 1;
      for (int k = 0; k < 4; ++k) mags[k] = (v >> (cls * (3 - k))) & mask;
    } else if (cls == 6) {
      src.skipbits(7);
      sign = src.getbits(4);
      const uint32_t v = src.getbits(24);
      for (int k = 0; k < 4; ++k) mags[k] = (v >> (6 * (3 - k))) & 63;
    } else {
      src.skipbits(7);
      sign = src.getbits(4);
      const uint32_t hi = src.getbits(16);
      const uint32_t lo = src.getbits(16);
      mags[0] = hi >> 8;
      mags[1] = hi & 255;
      mags[2] = lo >> 8;
      mags[3] = lo & 255;
    }
    for (int k = 0; k < 4; ++k) {
      const auto m = static_cast<int>(mags[k]);
      g[k] = static_cast<int16_t>((sign >> (3 - k)) & 1 ? -m : m);
    }
  }
}

// A bit source over bytes in memory. Reads past the end give zero bits, so a truncated buffer
// decodes to something harmless instead of reading outside it.
class llsmemsrc {
 public:
  llsmemsrc(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  uint32_t peekbits(int n) const {
    const int64_t byte = pos_ >> 3;
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      const int64_t at = byte + k;
      w = (w << 8) | (at >= 0 && at < size_ ? data_[at] : 0u);
    }
    return (w << (pos_ & 7)) >> (32 - n);
  }
  void skipbits(int n) { pos_ += n; }
  uint32_t getbits(int n) {
    const uint32_t v = peekbits(n);
    pos_ += n;
    return v;
  }
  int64_t bitsread() const { return pos_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

}  // namespace ostrel
