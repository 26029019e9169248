// The vertical mask and shift against two naive references: the byte ranges of each step applied
// one byte at a time, and (for whole chroma lines) a line-by-line model of the picture. Every
// plane sits between guard bytes that must stay untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "framesource/maskshift.h"

namespace ostrel {
namespace {

// A stray write up to this many bytes before or after a plane lands in guard memory, where
// guardsintact notices it; writes farther out are not caught.
constexpr int guard = 4096;
// Every guard byte starts with this value, and guardsintact requires each one to still hold it
// after maskshift has run.
constexpr uint8_t guardbyte = 0xA5;

// One plane with guard bytes on both sides.
struct guarded {
  std::vector<uint8_t> mem;
  int64_t size;
  // The buffer holds n plane bytes with guard bytes on each side, and data() points just past the
  // leading guard.
  explicit guarded(int64_t n) : mem(static_cast<std::size_t>(n + 2 * guard), guardbyte), size(n) {}
  uint8_t* data() { return mem.data() + guard; }
  std::vector<uint8_t> bytes() const {
    return {mem.begin() + guard, mem.begin() + guard + size};
  }
  // Checks the leading block [0, guard) and the trailing block [guard + size, guard + size +
  // guard) in one loop.
  bool guardsintact() const {
    for (int i = 0; i < guard; ++i)
      if (mem[static_cast<std::size_t>(i)] != guardbyte ||
          mem[static_cast<std::size_t>(guard + size + i)] != guardbyte)
        return false;
    return true;
  }
};

struct picture {
  int w, h;
  bool c422;
  std::vector<uint8_t> y, u, v;
  // Chroma planes are w/2 wide, with h rows in 4:2:2 or h/2 rows in 4:2:0. For 32x16 that gives
  // 256 or 128 bytes.
  int64_t cn() const { return c422 ? int64_t{w} * h / 2 : int64_t{w} * h / 4; }
};

picture randompicture(int w, int h, bool c422, uint32_t seed) {
  picture p{w, h, c422, {}, {}, {}};
  // A fixed seed makes each test see the same picture on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(seed);
  p.y.resize(static_cast<std::size_t>(w * h));
  p.u.resize(static_cast<std::size_t>(p.cn()));
  p.v.resize(static_cast<std::size_t>(p.cn()));
  for (auto* pl : {&p.y, &p.u, &p.v})
    for (uint8_t& b : *pl) b = static_cast<uint8_t>(rng() % 200 + 20);  // never a fill value
  return p;
}

// Reference 1: the steps as byte ranges, each byte tested against its plane.
void bytemove(std::vector<uint8_t>& p, int64_t to, int64_t from, int64_t len) {
  // The move reads from a snapshot, so overlapping ranges behave like memmove. Any byte whose
  // source or destination falls outside the plane is skipped, which clips negative or overlong
  // ranges instead of faulting.
  const std::vector<uint8_t> snap = p;
  const auto n = static_cast<int64_t>(p.size());
  for (int64_t i = 0; i < len; ++i)
    if (to + i >= 0 && to + i < n && from + i >= 0 && from + i < n)
      p[static_cast<std::size_t>(to + i)] = snap[static_cast<std::size_t>(from + i)];
}

void bytefill(std::vector<uint8_t>& p, int64_t start, int64_t len, uint8_t value) {
  const auto n = static_cast<int64_t>(p.size());
  // Clipped to the plane: a start of -8 with length 16 fills bytes 0..7 only.
  for (int64_t i = start; i < start + len; ++i)
    if (i >= 0 && i < n) p[static_cast<std::size_t>(i)] = value;
}

void byteref(picture& p, const maskcfg& m) {
  // The steps run in this order: the shift first, then the top fill, then the bottom fill. A later
  // fill therefore overwrites moved content.
  const int64_t W = p.w, H = p.h, N = W * H, CW = W / 2, CH = H / 2, CN = p.cn();
  std::vector<uint8_t>* c[2] = {&p.u, &p.v};
  const uint8_t cf[2] = {m.fill[1], m.fill[2]};
  if (m.shift > 0) {
    const int64_t s = m.shift;
    // A positive shift moves rows up, so row s lands on row 0. For W=32, H=16, s=3, bytes from 96
    // on are copied to 0, then the last 96 bytes are filled. With s >= H the copy length is not
    // positive, and the fill starts at or before 0, so the whole plane is filled.
    bytemove(p.y, 0, s * W, (H - s) * W);
    bytefill(p.y, N - s * W, s * W, m.fill[0]);
    for (int k = 0; k < 2; ++k) {
      if (!p.c422) {
        // In 4:2:0 a luma shift s is s*CW/2 bytes, or s/2 chroma lines. An odd s moves by half a
        // line: with W=32 and s=3 that is 24 bytes.
        bytemove(*c[k], 0, s * CW / 2, (CH - s / 2) * CW);
        bytefill(*c[k], CN - s * W / 4, s * W / 4, cf[k]);
      } else {
        bytemove(*c[k], 0, s * CW, (H - s) * CW);
        bytefill(*c[k], CN - s * CW, s * CW, cf[k]);
      }
    }
  } else if (m.shift < 0) {
    // The count is widened to 64 bits before it is negated.
    const int64_t s = -int64_t{m.shift};
    bytemove(p.y, s * W, 0, (H - s) * W);
    bytefill(p.y, 0, s * W, m.fill[0]);
    for (int k = 0; k < 2; ++k) {
      if (!p.c422) {
        bytemove(*c[k], s * CW / 2, 0, (CH - s / 2) * CW);
        bytefill(*c[k], 0, s * W / 4, cf[k]);
      } else {
        bytemove(*c[k], s * CW, 0, (H - s) * CW);
        bytefill(*c[k], 0, s * CW, cf[k]);
      }
    }
  }
  if (m.top > 0) {
    const int64_t t = m.top;
    bytefill(p.y, 0, t * W, m.fill[0]);
    for (int k = 0; k < 2; ++k) bytefill(*c[k], 0, p.c422 ? t * CW : t * CW / 2, cf[k]);
  }
  if (m.bottom > 0) {
    // The bottom range runs to the plane's end, so a count of the height or more covers it all.
    const int64_t b = m.bottom;
    // In 4:2:0 the chroma start uses b/2 rounded down and then clips at the plane end. With CH=8,
    // CW=16 and b=3, the range starts at byte 112, so only the last chroma line is filled.
    bytefill(p.y, (H - b) * W, b * W, m.fill[0]);
    for (int k = 0; k < 2; ++k) {
      if (!p.c422) bytefill(*c[k], (CH - b / 2) * CW, b * CW / 2, cf[k]);
      else bytefill(*c[k], (H - b) * CW, b * CW, cf[k]);
    }
  }
}

// Reference 2: a plane of `lines` lines moved by k lines, then tt lines blanked at the top and bb
// at the bottom.
std::vector<uint8_t> linemodel(const std::vector<uint8_t>& in, int64_t len, int64_t lines,
                               int64_t k, int64_t tt, int64_t bb, uint8_t fill) {
  // Output line l takes input line l+k. A source line outside the plane, or an output line among
  // the first tt or last bb, becomes fill. If tt + bb reaches the line count, every line is fill.
  std::vector<uint8_t> out(in.size());
  for (int64_t l = 0; l < lines; ++l) {
    const int64_t src = l + k;
    const bool blank = src < 0 || src >= lines || l < tt || l >= lines - bb;
    for (int64_t x = 0; x < len; ++x)
      out[static_cast<std::size_t>(l * len + x)] =
          blank ? fill : in[static_cast<std::size_t>(src * len + x)];
  }
  return out;
}

struct run {
  picture out;
  bool guardsok;
};

run runmaskshift(const picture& in, const maskcfg& m) {
  // Each plane is copied into its own guarded buffer so that maskshift works in place on it, just
  // as it would on real planes.
  guarded y(static_cast<int64_t>(in.y.size())), u(in.cn()), v(in.cn());
  std::copy(in.y.begin(), in.y.end(), y.data());
  std::copy(in.u.begin(), in.u.end(), u.data());
  std::copy(in.v.begin(), in.v.end(), v.data());
  maskshift(y.data(), u.data(), v.data(), in.w, in.h, in.c422, m);
  // Starting from a copy of the input carries over w, h and c422; only the three planes are
  // replaced.
  picture out = in;
  out.y = y.bytes();
  out.u = u.bytes();
  out.v = v.bytes();
  return {out, y.guardsintact() && u.guardsintact() && v.guardsintact()};
}

void checkcase(const picture& in, const maskcfg& m) {
  SCOPED_TRACE(testing::Message() << in.w << "x" << in.h << (in.c422 ? " 4:2:2" : " 4:2:0")
                                  << " top " << m.top << " bottom " << m.bottom << " shift "
                                  << m.shift);
  const run r = runmaskshift(in, m);
  // The guards are checked first, so an overrun is reported before any content comparison.
  ASSERT_TRUE(r.guardsok);
  picture ref = in;
  byteref(ref, m);
  ASSERT_EQ(r.out.y, ref.y);
  ASSERT_EQ(r.out.u, ref.u);
  ASSERT_EQ(r.out.v, ref.v);

  // Whole chroma lines: luma always; chroma in 4:2:2, and in 4:2:0 for even counts.
  const int64_t H = in.h, W = in.w;
  // Luma moves and fills whole lines for any count, so it can always be checked against the line
  // model.
  ASSERT_EQ(r.out.y, linemodel(in.y, W, H, m.shift, m.top, m.bottom, m.fill[0]));
  // In 4:2:0 an odd count moves or blanks half a chroma line, which the line model cannot express.
  // C++ gives -3 % 2 == -1, so odd negative shifts are excluded as well.
  const bool even = m.shift % 2 == 0 && m.top % 2 == 0 && m.bottom % 2 == 0;
  if (in.c422 || even) {
    // d turns luma lines into chroma lines: a shift of -8 in 4:2:0 becomes -4 chroma lines.
    const int d = in.c422 ? 1 : 2;
    const int64_t ch = in.c422 ? H : H / 2;
    ASSERT_EQ(r.out.u, linemodel(in.u, W / 2, ch, m.shift / d, m.top / d, m.bottom / d, m.fill[1]));
    ASSERT_EQ(r.out.v, linemodel(in.v, W / 2, ch, m.shift / d, m.top / d, m.bottom / d, m.fill[2]));
  }
}

maskcfg cfg(int top, int bottom, int shift) {
  maskcfg m;
  // U and V get different fill values, so writing one plane's fill into the other shows up in the
  // checks.
  m.fill = {16, 128, 129};
  m.top = top;
  m.bottom = bottom;
  m.shift = shift;
  return m;
}

TEST(MaskShift, EveryCountOnASmallPicture) {
  // Counts around the picture's own height (16 lines) up to the settings' limits.
  const int counts[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 32, 1152};
  // The shifts run on both sides of the 16-line height and far beyond it, up to ±1152.
  const int shifts[] = {-1152, -33, -17, -16, -15, -9, -8, -3, -2, -1, 0,
                        1,     2,   3,   8,   9,   15,  16, 17, 33, 1152};
  for (bool c422 : {false, true}) {
    const picture in = randompicture(32, 16, c422, c422 ? 2 : 1);
    for (int t : counts)
      for (int b : counts)
        for (int s : shifts) checkcase(in, cfg(t, b, s));
  }
}

TEST(MaskShift, TableOnFullSizePictures) {
  struct size {
    int w, h;
  };
  const size sizes[] = {{720, 576}, {352, 288}};
  struct mc {
    int t, b, s;
  };
  const mc cases[] = {
      {0, 0, 0},    {0, 0, 8},      {0, 0, -8},     {8, 8, 0},       {0, 8, 8},
      {8, 0, -8},   {16, 24, 2},    {2, 2, -2},     {1, 3, 5},       {5, 1, -7},
      {0, 0, 575},  {0, 0, -577},   {576, 0, 0},    {0, 577, 0},     {1152, 1152, 1152},
      {0, 0, 1152}, {0, 0, -1152},  {1152, 0, -3},  {0, 1152, 3},    {100, 100, -100},
  };
  for (const size& z : sizes)
    for (bool c422 : {false, true}) {
      const picture in = randompicture(z.w, z.h, c422, static_cast<uint32_t>(z.w + z.h));
      for (const mc& c : cases) checkcase(in, cfg(c.t, c.b, c.s));
    }
  // The largest coded picture, 1088 lines, with a few of them.
  const mc hd[] = {{0, 0, 8}, {1, 3, 5}, {8, 1152, -7}, {0, 0, -1152}, {16, 8, 1087}};
  for (bool c422 : {false, true}) {
    const picture in = randompicture(1920, 1088, c422, 9);
    for (const mc& c : hd) checkcase(in, cfg(c.t, c.b, c.s));
  }
}

TEST(MaskShift, ShiftUpByEightLines) {
  // 720x576 4:2:0, s = 8: luma rows 8..575 to 0..567, rows 568..575 filled; chroma rows 4..287 to
  // 0..283, rows 284..287 filled.
  const picture in = randompicture(720, 576, false, 3);
  const run r = runmaskshift(in, cfg(0, 0, 8));
  ASSERT_TRUE(r.guardsok);
  // Column 5 of luma rows 0, 300 and 567 must hold the input's column 5 from 8 rows lower.
  for (int row : {0, 300, 567})
    EXPECT_EQ(r.out.y[static_cast<std::size_t>(row * 720 + 5)], in.y[static_cast<std::size_t>((row + 8) * 720 + 5)]);
  for (int row = 568; row < 576; ++row) EXPECT_EQ(r.out.y[static_cast<std::size_t>(row * 720 + 719)], 16);
  // Chroma rows are 360 bytes wide, and a luma shift of 8 is 4 chroma lines in 4:2:0.
  for (int row : {0, 283})
    EXPECT_EQ(r.out.u[static_cast<std::size_t>(row * 360)], in.u[static_cast<std::size_t>((row + 4) * 360)]);
  for (int row = 284; row < 288; ++row) {
    EXPECT_EQ(r.out.u[static_cast<std::size_t>(row * 360 + 1)], 128);
    EXPECT_EQ(r.out.v[static_cast<std::size_t>(row * 360 + 1)], 129);
  }
  // Row 283 still holds moved content, so the fill begins no earlier than row 284.
  EXPECT_NE(r.out.u[static_cast<std::size_t>(283 * 360 + 1)], 128);
}

TEST(MaskShift, NothingToDoLeavesTheFrame) {
  for (bool c422 : {false, true}) {
    const picture in = randompicture(64, 32, c422, 4);
    const run r = runmaskshift(in, cfg(0, 0, 0));
    EXPECT_TRUE(r.guardsok);
    EXPECT_EQ(r.out.y, in.y);
    EXPECT_EQ(r.out.u, in.u);
    EXPECT_EQ(r.out.v, in.v);
  }
}

TEST(MaskShift, HeightOrMoreFillsTheWholePlane) {
  for (bool c422 : {false, true})
    for (const maskcfg& m : {cfg(0, 0, 32), cfg(0, 0, -33), cfg(32, 0, 0), cfg(0, 32, 0),
                             cfg(0, 1152, 0), cfg(1151, 0, 0), cfg(0, 0, -1152)}) {
      const picture in = randompicture(64, 32, c422, 5);
      const run r = runmaskshift(in, m);
      EXPECT_TRUE(r.guardsok);
      EXPECT_EQ(r.out.y, std::vector<uint8_t>(in.y.size(), 16));
      EXPECT_EQ(r.out.u, std::vector<uint8_t>(in.u.size(), 128));
      EXPECT_EQ(r.out.v, std::vector<uint8_t>(in.v.size(), 129));
    }
}

}  // namespace
}  // namespace ostrel
