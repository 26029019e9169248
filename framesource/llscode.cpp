/*
 * Packs signed samples in groups of four into a variable-length bit code, each group's code chosen
 * by its largest magnitude (at most 255), and bounds a frame's output. llsframemax gives the
 * buffer size for llsencode, which writes through putbits at the shared cursor and adds the bits
 * it wrote to `bits`.
 */
#include "framesource/llscode.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace ostrel {

int64_t llsframemax(int64_t lumasamples, int64_t chromasamples) {
  // Each group costs at most 43 bits; e.g. 16 luma and 4 chroma samples give 6 groups, (258 + 7) /
  // 8 = 33 bytes.
  const int64_t groups = lumasamples / 4 + 2 * (chromasamples / 4);
  return (groups * 43 + 7) / 8;
}

void llsencode(const int16_t* plane, int count, bitpos& cursor, int64_t& bits) {
  int64_t written = 0;
  for (int i = 0; i + 4 <= count; i += 4) {
    const int a = plane[i], b = plane[i + 1], c = plane[i + 2], d = plane[i + 3];
    const uint32_t ma = static_cast<uint32_t>(std::abs(a));
    const uint32_t mb = static_cast<uint32_t>(std::abs(b));
    const uint32_t mc = static_cast<uint32_t>(std::abs(c));
    const uint32_t md = static_cast<uint32_t>(std::abs(d));
    const uint32_t m = std::max(std::max(ma, mb), std::max(mc, md));
    assert(m <= 255);
    if (m == 0) {
      putbits(1, 1, cursor);
      written += 1;
      continue;
    }
    if (m == 1) {
      // A zero bit, a one bit, a + 1 in two bits, then b, c, d + 1 as one base-3 number (at most
      // 26, five bits).
      const auto v = static_cast<uint32_t>((1 << 7) | ((a + 1) << 5) |
                                           (9 * (b + 1) + 3 * (c + 1) + (d + 1)));
      putbits(v, 9, cursor);
      written += 9;
      continue;
    }
    const uint32_t sign = (a < 0 ? 8u : 0u) | (b < 0 ? 4u : 0u) | (c < 0 ? 2u : 0u) |
                          (d < 0 ? 1u : 0u);
    const int cls = std::min(static_cast<int>(std::bit_width(m)), 7);
    if (cls == 7) {
      // Seven zero bits and the signs, then each magnitude in 8 bits.
      putbits(sign, 11, cursor);
      putbits(ma, 8, cursor);
      putbits(mb, 8, cursor);
      putbits(mc, 8, cursor);
      putbits(md, 8, cursor);
      written += 43;
      continue;
    }
    // Example: 2, -1, 0, 3 gives cls 2, head 10100 in seven bits, then magnitudes 10 01 00 11: 15
    // bits.
    const uint32_t mags = (ma << (3 * cls)) | (mb << (2 * cls)) | (mc << cls) | md;
    const uint32_t head = (1u << 4) | sign;  // cls zero bits, a one, the signs
    if (cls <= 3) {
      putbits((head << (4 * cls)) | mags, 5 + 5 * cls, cursor);  // 15 or 20 bits
    } else {
      putbits(head, cls + 5, cursor);
      putbits(mags, 4 * cls, cursor);
    }
    written += 5 + 5 * cls;
  }
  bits += written;
}

}  // namespace ostrel
