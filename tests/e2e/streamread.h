// A small reader of the encoder's elementary streams, independent of the encoder's own code: the
// pictures of every GOP with their sizes, types, temporal references and slice quantiser codes,
// the quantiser matrices of every sequence header, and the checks that the stream keeps to its maximum bitrate GOP by GOP and that a model of the
// decoder's buffer (filled at the sequence header's bit rate until full, every picture leaving it
// whole) never runs dry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace ostrel::clipkit {

// A picture of the stream: its type, its size from its picture_start_code to the next picture,
// GOP or sequence header (or the end), the bits of the headers in front of it, its temporal
// reference and the quantiser_scale_code of each of its slices.
struct streampic {
  int type = 0;
  int64_t bits = 0;
  int64_t headerbits = 0;
  int tref = 0;
  std::vector<int> slicecodes;
};

struct streaminfo {
  int64_t bitrate = 0;   // bit/s, from the sequence header
  int64_t vbvbits = 0;   // vbv_buffer_size x 16384
  std::vector<std::vector<streampic>> gops;
};

// Slices of pictures of at most 2800 lines and without priority breakpoints: the 5 bits after the
// slice start code are the quantiser_scale_code.
inline streaminfo parsestream(const std::vector<uint8_t>& es) {
  streaminfo s;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) starts.push_back(i);
  int64_t pending = 0;  // header bytes since the last picture
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t at = starts[k];
    if (at + 11 >= es.size()) break;
    const uint8_t code = es[at + 3];
    if (code == 0xB3) {
      const uint32_t rate = uint32_t(es[at + 8]) << 10 | uint32_t(es[at + 9]) << 2 | es[at + 10] >> 6;
      const uint32_t vbv = uint32_t(es[at + 10] & 0x1F) << 5 | es[at + 11] >> 3;
      s.bitrate = int64_t{rate} * 400;
      s.vbvbits = int64_t{vbv} * 16384;
    }
    if (code == 0xB8) s.gops.emplace_back();
    if (code >= 0x01 && code <= 0xAF && !s.gops.empty() && !s.gops.back().empty())
      s.gops.back().back().slicecodes.push_back(es[at + 4] >> 3);
    if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) {
      // The length of what starts here, up to the next start code of one of these kinds.
      std::size_t end = es.size();
      for (std::size_t m = k + 1; m < starts.size(); ++m) {
        const uint8_t c2 = es[starts[m] + 3];
        if (c2 == 0x00 || c2 == 0xB3 || c2 == 0xB8 || c2 == 0xB7) {
          end = starts[m];
          break;
        }
      }
      const int64_t len = int64_t(end - at);
      if (code == 0x00 && !s.gops.empty()) {
        streampic p;
        p.type = (es[at + 5] >> 3) & 7;
        p.bits = 8 * len;
        p.headerbits = 8 * pending;
        p.tref = es[at + 4] << 2 | es[at + 5] >> 6;
        s.gops.back().push_back(p);
        pending = 0;
      } else if (code != 0x00) {
        pending += len;
      }
    }
  }
  return s;
}

// The decoder's buffer never runs dry, and every GOP's pictures stay within `maxbits` bit/s at
// `fps` unless every picture of it was coded at the coarsest quantiser (`quant`: qx1000 of the
// attempt kept, by coding-order frame). Returns the pictures of every GOP.
inline std::vector<int> expectbufferandmaximum(const streaminfo& s, double fps, double maxbits,
                                               const std::map<int, int32_t>& quant) {
  std::vector<int> sizes;
  int coded = 0;
  int64_t fullness = s.vbvbits;  // the buffer starts full and fills at the maximum until full
  for (std::size_t g = 0; g < s.gops.size(); ++g) {
    const auto& pics = s.gops[g];
    sizes.push_back(int(pics.size()));
    int64_t bits = 0;
    bool coarsest = true;
    for (std::size_t i = 0; i < pics.size(); ++i) {
      bits += pics[i].bits;
      const auto q = quant.find(coded + int(i));
      coarsest = coarsest && q != quant.end() && q->second >= 30900;
      const int64_t out = pics[i].bits + pics[i].headerbits;
      EXPECT_GE(fullness, out) << "the buffer runs dry at GOP " << g << " picture " << i;
      fullness = std::min(s.vbvbits, fullness - out + int64_t(double(s.bitrate) / fps));
    }
    coded += int(pics.size());
    const double rate = double(bits) * fps / double(pics.size());
    if (!coarsest) {
      EXPECT_LE(rate, maxbits) << "GOP " << g;
    }
  }
  return sizes;
}

// The quantiser matrices of one sequence header, in raster order (element 8v + u): the ones it
// loads, else the defaults of ISO/IEC 13818-2 (intra: its default table; non-intra: 16).
struct seqmatrices {
  std::array<int, 64> intra{}, inter{};
  bool loadintra = false, loadinter = false;
};

// The matrices of every sequence header of a stream, in stream order. Each header sends its
// weights in zigzag scan order after 62 bits of sizes, rates and flags.
inline std::vector<seqmatrices> matricesof(const std::vector<uint8_t>& es) {
  // Raster index of each zigzag scan position (ISO/IEC 13818-2 Figure 7-2).
  static constexpr std::array<int, 64> zigzag = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  static constexpr std::array<int, 64> defaultintra = {
      8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
      34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
      35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
  std::vector<seqmatrices> out;
  for (std::size_t i = 0; i + 4 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1 || es[i + 3] != 0xB3) continue;
    std::size_t bit = 8 * (i + 4) + 62;
    bool past = false;
    const auto take = [&](int n) {
      int v = 0;
      for (int k = 0; k < n; ++k, ++bit) {
        if (bit / 8 >= es.size()) {
          past = true;
          return 0;
        }
        v = v << 1 | (es[bit / 8] >> (7 - bit % 8) & 1);
      }
      return v;
    };
    seqmatrices m;
    m.intra = defaultintra;
    m.inter.fill(16);
    m.loadintra = take(1) == 1;
    if (m.loadintra)
      for (int k = 0; k < 64; ++k) m.intra[std::size_t(zigzag[std::size_t(k)])] = take(8);
    m.loadinter = take(1) == 1;
    if (m.loadinter)
      for (int k = 0; k < 64; ++k) m.inter[std::size_t(zigzag[std::size_t(k)])] = take(8);
    EXPECT_FALSE(past) << "a sequence header runs past the stream's end";
    out.push_back(m);
  }
  return out;
}

}  // namespace ostrel::clipkit
