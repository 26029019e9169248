// The lossless file's residual code: exact bits of single groups, round trips of whole frames
// through the DPCM kernels, the worst case against the frame bit buffer, damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framesource/llscode.h"
#include "kernels/frameops.h"

namespace ostrel {
namespace {

// The first n bits of a buffer as '0' and '1'.
std::string bitstring(const std::vector<uint8_t>& buf, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += (buf[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

struct groupcase {
  std::array<int16_t, 4> g;
  const char* bits;
};

// Each group with its code written out field by field.
const groupcase groupcases[] = {
    {{0, 0, 0, 0}, "1"},
    {{1, 0, -1, 0}, "01" "10" "01010"},
    {{-1, -1, -1, -1}, "01" "00" "00000"},
    {{1, 1, 1, 1}, "01" "10" "11010"},
    {{0, 0, 0, 2}, "001" "0000" "00" "00" "00" "10"},
    {{-3, 2, -1, 0}, "001" "1010" "11" "10" "01" "00"},
    {{0, -7, 0, 4}, "0001" "0100" "000" "111" "000" "100"},
    {{8, 0, 0, 0}, "00001" "0000" "1000" "0000" "0000" "0000"},
    {{0, 0, 0, -15}, "00001" "0001" "0000" "0000" "0000" "1111"},
    {{0, 0, 0, -31}, "000001" "0001" "00000" "00000" "00000" "11111"},
    {{16, 0, 0, 0}, "000001" "0000" "10000" "00000" "00000" "00000"},
    {{32, -63, 1, 0}, "0000001" "0100" "100000" "111111" "000001" "000000"},
    {{-100, 0, 0, 0}, "0000000" "1000" "01100100" "00000000" "00000000" "00000000"},
    {{0, 0, 0, 64}, "0000000" "0000" "00000000" "00000000" "00000000" "01000000"},
    {{255, -255, 0, -1}, "0000000" "0101" "11111111" "11111111" "00000000" "00000001"},
};

TEST(LlsCode, GroupsCodeToTheirBitsAndBack) {
  for (const groupcase& c : groupcases) {
    SCOPED_TRACE(c.bits);
    std::vector<uint8_t> buf(16, 0xFF);  // leftover bytes must not show through
    bitpos bp{buf.data(), 0, 0};
    int64_t bits = 100;
    llsencode(c.g.data(), 4, bp, bits);
    const int64_t n = static_cast<int64_t>(std::string(c.bits).size());
    EXPECT_EQ(bits, 100 + n);
    EXPECT_EQ(bitsdone(bp), n);
    EXPECT_EQ(bitstring(buf, n), c.bits);

    llsmemsrc src(buf.data(), 16);
    std::array<int16_t, 4> back{99, 99, 99, 99};
    llsdecode(back.data(), 4, src);
    EXPECT_EQ(back, c.g);
    EXPECT_EQ(src.bitsread(), n);
  }
}

TEST(LlsCode, GroupsFollowAnUnalignedCursor) {
  // The same groups behind 0..7 bits already in the buffer, all in one stream.
  std::vector<uint8_t> buf(256, 0);
  for (int lead = 0; lead < 8; ++lead) {
    std::fill(buf.begin(), buf.end(), 0);
    bitpos bp{buf.data(), 0, 0};
    putbits(0x55, lead, bp);
    std::vector<int16_t> all;
    for (const groupcase& c : groupcases) all.insert(all.end(), c.g.begin(), c.g.end());
    int64_t bits = 0;
    llsencode(all.data(), static_cast<int>(all.size()), bp, bits);
    std::string expect;
    for (const groupcase& c : groupcases) expect += c.bits;
    EXPECT_EQ(bitstring(buf, lead + bits).substr(static_cast<std::size_t>(lead)), expect);

    llsmemsrc src(buf.data(), static_cast<int64_t>(buf.size()));
    src.skipbits(lead);
    std::vector<int16_t> back(all.size(), 7);
    llsdecode(back.data(), static_cast<int>(back.size()), src);
    EXPECT_EQ(back, all);
  }
}

TEST(LlsCode, FlatPlaneCostsOneBitPerGroup) {
  // A 720x576 plane of zero residuals: 103680 one-bit groups, 12960 bytes, already aligned.
  const int n = 720 * 576;
  std::vector<int16_t> plane(n, 0);
  std::vector<uint8_t> buf(n / 32 + 8, 0xAA);
  bitpos bp{buf.data(), 0, 0};
  int64_t bits = 0;
  llsencode(plane.data(), n, bp, bits);
  EXPECT_EQ(bits, 103680);
  alignbits(bp);
  EXPECT_EQ(bp.byte, 12960);
  EXPECT_EQ(bp.bit, 0);
  for (int i = 0; i < 12960; ++i) ASSERT_EQ(buf[static_cast<std::size_t>(i)], 0xFF) << i;
}

// A random residual plane whose groups fall in every class, signs and magnitudes to the extremes.
std::vector<int16_t> classplane(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i += 4) {
    const int cls = static_cast<int>(rng() % 8);
    const int top = cls == 0 ? 0 : cls == 7 ? 255 : (1 << cls) - 1;
    for (int k = 0; k < 4; ++k) {
      int v = top == 0 ? 0 : static_cast<int>(rng() % static_cast<uint32_t>(top + 1));
      if (rng() & 1) v = -v;
      p[static_cast<std::size_t>(i + k)] = static_cast<int16_t>(v);
    }
    // Make the class's largest magnitude occur, at either end of the range.
    if (top > 0) p[static_cast<std::size_t>(i + rng() % 4)] = static_cast<int16_t>(rng() & 1 ? top : -top);
  }
  return p;
}

TEST(LlsCode, ResidualPlanesOfEveryClassRoundTrip) {
  const int n = 64 * 1024;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<int16_t> plane = classplane(n, seed);
    std::vector<uint8_t> buf(static_cast<std::size_t>(llsframemax(n, 0)) + 4, 0);
    bitpos bp{buf.data(), 0, 0};
    int64_t bits = 0;
    llsencode(plane.data(), n, bp, bits);
    EXPECT_EQ(bitsdone(bp), bits);

    llsmemsrc src(buf.data(), static_cast<int64_t>(buf.size()));
    std::vector<int16_t> back(static_cast<std::size_t>(n) + 8, 1234);  // 8 guard samples
    llsdecode(back.data(), n, src);
    EXPECT_EQ(src.bitsread(), bits);
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), back.begin()));
    for (int i = n; i < n + 8; ++i) EXPECT_EQ(back[static_cast<std::size_t>(i)], 1234);
  }
}

// One frame through the whole lossless path: widen, DPCM, code Y U V, pad; then decode, undo the
// DPCM, narrow. Returns the restored planes and the frame's byte count.
struct frame8 {
  int w, h, cw, ch;
  std::vector<uint8_t> y, u, v;
};

int64_t roundtrip(const frame8& f, frame8& out) {
  const int ln = f.w * f.h, cn = f.cw * f.ch;
  std::vector<int16_t> wide(static_cast<std::size_t>(ln)), res(static_cast<std::size_t>(ln));
  std::vector<uint8_t> buf(static_cast<std::size_t>(llsframemax(ln, cn)) + 4, 0xEE);
  bitpos bp{buf.data(), 0, 0};
  int64_t bits = 0;
  const std::vector<uint8_t>* planes[3] = {&f.y, &f.u, &f.v};
  for (int k = 0; k < 3; ++k) {
    const int pw = k ? f.cw : f.w, ph = k ? f.ch : f.h;
    widen8to16(planes[k]->data(), wide.data(), pw * ph);
    dpcmplane(wide.data(), res.data(), pw, ph);
    llsencode(res.data(), pw * ph, bp, bits);
  }
  alignbits(bp);
  EXPECT_LE(bp.byte, llsframemax(ln, cn));

  out = frame8{f.w, f.h, f.cw, f.ch, {}, {}, {}};
  std::vector<uint8_t>* back[3] = {&out.y, &out.u, &out.v};
  llsmemsrc src(buf.data(), bp.byte);  // exactly the frame's bytes
  for (int k = 0; k < 3; ++k) {
    const int pw = k ? f.cw : f.w, ph = k ? f.ch : f.h;
    llsdecode(res.data(), pw * ph, src);
    undpcmplane(res.data(), wide.data(), pw, ph);
    back[k]->assign(static_cast<std::size_t>(pw * ph), 0);
    narrow16to8(wide.data(), back[k]->data(), pw * ph);
  }
  EXPECT_EQ((src.bitsread() + 7) / 8, bp.byte);
  return bp.byte;
}

frame8 makeframe(int w, int h, bool c422, int pattern, uint32_t seed) {
  frame8 f{w, h, w / 2, c422 ? h : h / 2, {}, {}, {}};
  std::mt19937 rng(seed);
  const auto fill = [&](std::vector<uint8_t>& p, int pw, int ph) {
    p.resize(static_cast<std::size_t>(pw * ph));
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        uint8_t v = 0;
        switch (pattern) {
          case 0: v = static_cast<uint8_t>(rng()); break;           // noise
          case 1: v = (x / 4 + y) % 2 ? 255 : 0; break;             // every residual +-255
          case 2: v = static_cast<uint8_t>(16 + (x + 2 * y) % 8); break;  // smooth ramp
          default: v = 128; break;                                    // flat
        }
        p[static_cast<std::size_t>(y * pw + x)] = v;
      }
  };
  fill(f.y, f.w, f.h);
  fill(f.u, f.cw, f.ch);
  fill(f.v, f.cw, f.ch);
  return f;
}

TEST(LlsCode, FramesRoundTripExactly) {
  struct fc {
    int w, h;
    bool c422;
    int pattern;
  };
  const fc cases[] = {
      {64, 32, false, 0}, {64, 32, true, 0}, {128, 64, false, 1}, {128, 64, true, 1},
      {720, 576, false, 0}, {720, 576, true, 2}, {176, 144, false, 3},
  };
  for (const fc& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.c422 ? " 4:2:2" : " 4:2:0")
                                    << " pattern " << c.pattern);
    const frame8 f = makeframe(c.w, c.h, c.c422, c.pattern, 77);
    frame8 back;
    const int64_t bytes = roundtrip(f, back);
    EXPECT_EQ(back.y, f.y);
    EXPECT_EQ(back.u, f.u);
    EXPECT_EQ(back.v, f.v);
    if (c.pattern == 1) {
      // Every group past the first row holds +-255: the worst case, 43 bits a group.
      EXPECT_GT(bytes, llsframemax(c.w * c.h, f.cw * f.ch) * 95 / 100);
    }
  }
}

TEST(LlsCode, WorstCaseOfTheLargestPictureFitsTheFrameBuffer) {
  // 1920 x 1152 in 4:2:2, every group in class 7.
  const int w = 1920, h = 1152;
  const int ln = w * h, cn = w / 2 * h;
  const int64_t most = llsframemax(ln, cn);
  EXPECT_LT(most, int64_t{6} * 1000 * 1000);
  EXPECT_LE(most + 3, llsbufbytes);  // the cursor's three bytes of slack

  std::vector<uint8_t> buf(static_cast<std::size_t>(llsbufbytes), 0);
  std::vector<int16_t> plane(static_cast<std::size_t>(ln));
  for (int i = 0; i < ln; ++i) plane[static_cast<std::size_t>(i)] = static_cast<int16_t>(i % 3 == 0 ? -255 : 255);
  bitpos bp{buf.data(), 0, 0};
  int64_t bits = 0;
  llsencode(plane.data(), ln, bp, bits);
  llsencode(plane.data(), cn, bp, bits);
  llsencode(plane.data() + 4, cn, bp, bits);
  alignbits(bp);
  EXPECT_EQ(bits, int64_t{43} * (ln + 2 * cn) / 4);
  EXPECT_EQ(bp.byte, most);
}

// A source that checks the reading contract: one 7-bit look-ahead per group, at most 24 bits
// read or skipped per call.
class checkedsrc {
 public:
  explicit checkedsrc(llsmemsrc s) : s_(s) {}
  uint32_t peekbits(int n) {
    EXPECT_EQ(n, 7);
    ++peeks;
    return s_.peekbits(n);
  }
  uint32_t getbits(int n) {
    most = std::max(most, n);
    EXPECT_GE(n, 1);
    return s_.getbits(n);
  }
  void skipbits(int n) {
    most = std::max(most, n);
    s_.skipbits(n);
  }
  int peeks = 0;
  int most = 0;

 private:
  llsmemsrc s_;
};

TEST(LlsCode, DecoderReadsAtMost24BitsPerCall) {
  const int n = 4096;
  const std::vector<int16_t> plane = classplane(n, 9);
  std::vector<uint8_t> buf(static_cast<std::size_t>(llsframemax(n, 0)) + 4, 0);
  bitpos bp{buf.data(), 0, 0};
  int64_t bits = 0;
  llsencode(plane.data(), n, bp, bits);
  checkedsrc src(llsmemsrc(buf.data(), static_cast<int64_t>(buf.size())));
  std::vector<int16_t> back(n);
  llsdecode(back.data(), n, src);
  EXPECT_EQ(back, plane);
  EXPECT_EQ(src.peeks, n / 4);
  EXPECT_LE(src.most, 24);
}

TEST(LlsCode, DamagedInputStaysInsideThePlane) {
  // Random bytes, and a buffer cut short: the decoder fills exactly the plane it was given.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<uint8_t> junk(static_cast<std::size_t>(rng() % 300));
    for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
    const int n = 4 * static_cast<int>(1 + rng() % 200);
    std::vector<int16_t> out(static_cast<std::size_t>(n) + 4, 4321);
    llsmemsrc src(junk.data(), static_cast<int64_t>(junk.size()));
    llsdecode(out.data(), n, src);
    for (int i = 0; i < n; ++i) {
      ASSERT_GE(out[static_cast<std::size_t>(i)], -255);
      ASSERT_LE(out[static_cast<std::size_t>(i)], 255);
    }
    for (int i = n; i < n + 4; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 4321);
  }
}

}  // namespace
}  // namespace ostrel
