// Motion-compensated prediction: every form of every level against the half-sample rounding of
// ISO/IEC 13818-2 and against the reference form, at every source alignment, at the picture's
// edges of a fenced plane, and writing nothing but its block.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/mc.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using test::abuf;
using test::pattern;

// ISO/IEC 13818-2 "//": integer division rounding to the nearest integer, halves away from zero.
int divround(int num, int den) { return (num + den / 2) / den; }

// Gives the prediction at row r, column c from p for one mode: copy takes the sample, H and V
// round the mean of it and its right or lower neighbour, and HV rounds the mean of the 2x2 square.
// For example 1, 1 / 1, 0 gives (3 + 2) / 4 = 1.
int isosample(const uint8_t* p, int stride, int r, int c, int mode) {
  const uint8_t* a = p + r * stride + c;
  switch (mode) {
    case mc_copy: return a[0];
    case mc_h: return divround(a[0] + a[1], 2);
    case mc_v: return divround(a[0] + a[stride], 2);
    default: return divround(a[0] + a[1] + a[stride] + a[stride + 1], 4);
  }
}

// The six block families: 16x16, 8x8 and 8x16 into a plane or into a compact block.
struct family {
  // Shown in the scoped traces to identify the failing family.
  const char* name;
  int w, h;
  // True for forms that write a packed block of row pitch w instead of into a plane at (tx, ty).
  bool compact;
};
// The order of the entries is the fam index that runform switches on (0 to 5).
constexpr family families[] = {
    {"16x16 plane", 16, 16, false}, {"8x8 plane", 8, 8, false},    {"8x16 plane", 8, 16, false},
    {"16x16 block", 16, 16, true},  {"8x8 block", 8, 8, true},     {"8x16 block", 8, 16, true},
};

// Runs one form. A compact form writes its block at dst (row pitch w) and takes its source stride
// from the frame size, which the caller has set to match `stride`.
void runform(const mc_funcs& f, int fam, int mode, const uint8_t* src, int x, int y, int stride,
             uint8_t* dst, int tx, int ty) {
  // Cases 0 to 2 take the stride as an argument. Cases 3 to 5 take no stride and write through dst
  // reinterpreted as the matching block type.
  switch (fam) {
    case 0: f.plane16[mode](src, x, y, stride, dst, tx, ty); break;
    case 1: f.plane8[mode](src, x, y, stride, dst, tx, ty); break;
    case 2: f.plane8x16[mode](src, x, y, stride, dst, tx, ty); break;
    case 3: f.blk16[mode](src, x, y, reinterpret_cast<cblk16*>(dst)); break;
    case 4: f.blk8[mode](src, x, y, reinterpret_cast<cblk8*>(dst)); break;
    default: f.blk8x16[mode](src, x, y, reinterpret_cast<cblk8x16*>(dst)); break;
  }
}

// The luma width that gives a compact form of width w the source stride `stride`.
int lumawidthfor(int w, int stride) { return w == 16 ? stride : 2 * stride; }

// Indexed by the same mode values that select a form in the tables.
const char* modename(int m) {
  static const char* names[] = {"copy", "H", "V", "HV"};
  return names[m];
}

// For each pattern, family, mode and misalignment, level 0 runs once into refout and every level
// runs into out. Both start from the same guard bytes, so out can be checked against the ISO
// samples, against refout byte for byte, and for writes outside the block.
TEST(mc, every_form_follows_iso_rounding_and_the_reference_at_every_alignment) {
  constexpr int stride = 64, lines = 48;
  std::mt19937 g(1);
  abuf<uint8_t> src(stride * lines), guard(stride * lines), out(stride * lines),
      refout(stride * lines);
  for (pattern pat : test::patterns) {
    test::fill(src.data(), src.size(), g, pat);
    test::fill(guard.data(), guard.size(), g, pattern::random);
    for (int fam = 0; fam < 6; ++fam) {
      const family& fm = families[fam];
      // Compact forms read with the stride implied by the frame size: 64 for 16-wide forms, and a
      // luma width of 128 for the 8-wide ones.
      test::framesize fs(lumawidthfor(fm.w, stride), lines);
      // Plane targets at (16, 8); compact blocks at the same byte, with the guard around them.
      const int tx = 16, ty = 8;
      // A plane form writes at (tx, ty), and the compact target is placed at that same byte, so
      // blk addresses the block in either case.
      uint8_t* blk = out.data() + ty * stride + tx;
      for (int mode = 0; mode < 4; ++mode) {
        for (int mis = 0; mis < 16; ++mis) {
          // x runs from 16 to 31, covering every source address modulo 16. The largest footprint
          // ends at column 31 + 17 = 48 and row 7 + 17 = 24, both inside the 64 x 48 buffer.
          const int x = 16 + mis, y = 5 + mis % 3;
          // refout restarts from the guard bytes so that bytes the form does not write compare
          // equal to out's.
          std::memcpy(refout.data(), guard.data(), guard.size());
          runform(mc_table(0), fam, mode, src.data(), x, y, stride,
                  fm.compact ? refout.data() + ty * stride + tx : refout.data(), tx, ty);
          for (int level : test::runlevels()) {
            SCOPED_TRACE(std::string(fm.name) + " " + modename(mode) + " " + test::patname(pat) +
                         " misalignment " + std::to_string(mis) + " " + test::lvl(level));
            std::memcpy(out.data(), guard.data(), guard.size());
            runform(mc_table(level), fam, mode, src.data(), x, y, stride,
                    fm.compact ? blk : out.data(), tx, ty);
            // A compact block is packed at row pitch w, and a plane block uses the full stride.
            const int pitch = fm.compact ? fm.w : stride;
            const uint8_t* p = src.data() + y * stride + x;
            int bad = 0;
            for (int r = 0; r < fm.h; ++r)
              for (int c = 0; c < fm.w; ++c)
                bad += blk[r * pitch + c] != isosample(p, stride, r, c, mode);
            EXPECT_EQ(bad, 0) << "samples off the ISO prediction";
            // Outside the block nothing changes, and the whole buffer equals the reference's.
            EXPECT_EQ(std::memcmp(out.data(), refout.data(), out.size()), 0);
            int touched = 0;
            for (int i = 0; i < stride * lines; ++i) {
              const int r = i / stride - ty, c = i % stride - tx;
              // A compact block fills w * h consecutive bytes from the block start. For 8x8 that
              // is bytes 528 to 591, which run past the end of one 64-byte line into the next.
              const bool inblock = fm.compact ? (i - ty * stride - tx >= 0 &&
                                                 i - ty * stride - tx < fm.w * fm.h)
                                              : (r >= 0 && r < fm.h && c >= 0 && c < fm.w);
              touched += !inblock && out[i] != guard[i];
            }
            EXPECT_EQ(touched, 0) << "bytes written outside the block";
          }
        }
      }
    }
  }
}

// Each case sets the four samples a b / c d around the first position and gives the prediction
// expected there for one mode.
TEST(mc, half_sample_rounding_cases) {
  // Four samples a b / c d, the mode, the prediction at the first position.
  struct hvcase {
    uint8_t a, b, c, d;
    int mode;
    int want;
  };
  // Traces: {1, 0, 0, 0} HV gives (1 + 2) / 4 = 0, {1, 1, 0, 0} HV gives (2 + 2) / 4 = 1, and
  // {254, 255} H gives (509 + 1) / 2 = 255.
  const hvcase cases[] = {
      {255, 255, 255, 255, mc_hv, 255}, {1, 0, 0, 0, mc_hv, 0}, {1, 1, 1, 0, mc_hv, 1},
      {1, 1, 0, 0, mc_hv, 1},           {0, 1, 0, 0, mc_h, 1},  {254, 255, 0, 0, mc_h, 255},
      {0, 0, 1, 0, mc_v, 1},            {254, 0, 255, 0, mc_v, 255},
  };
  constexpr int stride = 32;
  abuf<uint8_t> src(stride * 20), dst(stride * 20);
  for (const hvcase& k : cases) {
    // Tiles the plane with the 2x2 pattern, so position (0, 0) sees a b / c d and the 17 x 17
    // footprint stays within 32 x 20.
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < stride; ++c)
        src[r * stride + c] = (r % 2 == 0) ? (c % 2 == 0 ? k.a : k.b) : (c % 2 == 0 ? k.c : k.d);
    for (int level : test::runlevels()) {
      // Only the plane families are run, because these take the stride as an argument and no frame
      // size is set here.
      for (int fam : {0, 1, 2}) {
        SCOPED_TRACE(std::string(families[fam].name) + " " + modename(k.mode) + " " + test::lvl(level));
        runform(mc_table(level), fam, k.mode, src.data(), 0, 0, stride, dst.data(), 0, 0);
        EXPECT_EQ(dst[0], k.want);
      }
    }
  }
}

TEST(mc, footprints_at_the_picture_edges_stay_inside_a_fenced_plane) {
  constexpr int W = test::fencedplane::width, S = test::fencedplane::stride, H = 40;
  test::fencedplane plane(H);
  std::mt19937 g(2);
  plane.fill(g, pattern::random);
  abuf<uint8_t> out(static_cast<size_t>(S) * H), refout(static_cast<size_t>(S) * H);
  for (int fam = 0; fam < 6; ++fam) {
    const family& fm = families[fam];
    test::framesize fs(lumawidthfor(fm.w, S), H);
    for (int mode = 0; mode < 4; ++mode) {
      // The footprint grows by one column when bit 0 of mode is set and by one row when bit 1 is
      // set. For example, 16x16 HV reads 17 x 17 samples.
      const int fw = fm.w + (mode & 1), fh = fm.h + (mode >> 1);
      std::vector<int> xs;
      // k samples in from the left edge, and positions whose footprint ends k samples before
      // column W. k = 0 touches the first or last column.
      for (int k = 0; k <= 16; ++k) {
        xs.push_back(k);
        xs.push_back(W - fw - k);
      }
      // The top line, and the lowest y whose footprint still ends on the last line.
      for (int y : {0, H - fh}) {
        for (int x : xs) {
          // The level 0 form gives the expected block for the same position.
          runform(mc_table(0), fam, mode, plane.base(), x, y, S, refout.data(), 0, 0);
          for (int level : test::runlevels()) {
            SCOPED_TRACE(std::string(fm.name) + " " + modename(mode) + " at " + std::to_string(x) +
                         "," + std::to_string(y) + " " + test::lvl(level));
            runform(mc_table(level), fam, mode, plane.base(), x, y, S, out.data(), 0, 0);
            // Only the w written bytes of each row are compared, at the pitch the form writes
            // with.
            const int pitch = fm.compact ? fm.w : S;
            int bad = 0;
            for (int r = 0; r < fm.h; ++r)
              bad += std::memcmp(out.data() + r * pitch, refout.data() + r * pitch, fm.w) != 0;
            EXPECT_EQ(bad, 0);
          }
        }
      }
    }
  }
}

TEST(mc, bidirectional_average_rounds_up_and_writes_only_its_block) {
  constexpr int stride = 48, lines = 40, tx = 16, ty = 4;
  std::mt19937 g(3);
  // Each pair holds the two source blocks of one size, kept 16-byte aligned.
  struct alignas(16) pair16 { cblk16 a, b; } p16;
  struct alignas(16) pair8 { cblk8 a, b; } p8;
  struct alignas(16) pair816 { cblk8x16 a, b; } p816;
  abuf<uint8_t> guard(stride * lines), out(stride * lines);
  for (pattern pat : test::patterns) {
    test::fill(p16.a.px, 256, g, pat);
    test::fill(p16.b.px, 256, g, pat);
    test::fill(p8.a.px, 64, g, pat);
    test::fill(p8.b.px, 64, g, pat);
    test::fill(p816.a.px, 128, g, pat);
    test::fill(p816.b.px, 128, g, pat);
    test::fill(guard.data(), guard.size(), g, pattern::random);
    struct sized {
      int w, h;
      const uint8_t *a, *b;
    };
    const sized sizes[] = {{16, 16, p16.a.px, p16.b.px}, {8, 8, p8.a.px, p8.b.px},
                           {8, 16, p816.a.px, p816.b.px}};
    for (int level : test::runlevels()) {
      const mc_funcs& f = mc_table(level);
      for (const sized& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + test::patname(pat) +
                     " " + test::lvl(level));
        std::memcpy(out.data(), guard.data(), guard.size());
        // The size selects the kernel: width 16 uses avg16, height 8 uses avg8, and otherwise
        // avg8x16.
        if (s.w == 16) f.avg16(&p16.a, &p16.b, stride, out.data(), tx, ty);
        else if (s.h == 8) f.avg8(&p8.a, &p8.b, stride, out.data(), tx, ty);
        else f.avg8x16(&p816.a, &p816.b, stride, out.data(), tx, ty);
        int bad = 0;
        for (int i = 0; i < stride * lines; ++i) {
          const int r = i / stride - ty, c = i % stride - tx;
          const bool in = r >= 0 && r < s.h && c >= 0 && c < s.w;
          // Inside the block the expected value is the rounded mean of a and b. Outside it the
          // guard byte must be left unchanged.
          const int want = in ? divround(s.a[r * s.w + c] + s.b[r * s.w + c], 2) : guard[i];
          bad += out[i] != want;
        }
        EXPECT_EQ(bad, 0);
      }
    }
  }
  // 0 and 255 give 128.
  std::memset(p16.a.px, 0, 256);
  // (0 + 255 + 1) / 2 = 128, which shows the rounding is upward.
  std::memset(p16.b.px, 255, 256);
  for (int level : test::runlevels()) {
    mc_table(level).avg16(&p16.a, &p16.b, stride, out.data(), 0, 0);
    EXPECT_EQ(out[0], 128) << test::lvl(level);
  }
}

TEST(mc, residual_is_source_minus_prediction_over_exactly_n_bytes) {
  std::mt19937 g(4);
  // 272 is 17 blocks of 16 bytes, which is not a multiple of 32. 4096 is a full run.
  for (int n : {16, 32, 272, 4096}) {
    abuf<uint8_t> a(n), b(n);
    // Holds 16 spare int16 entries past n, filled with a marker to catch writes beyond n.
    abuf<int16_t> out(n + 16);
    for (pattern pat : test::patterns) {
      test::fill(a.data(), n, g, pat);
      test::fill(b.data(), n, g, pat);
      for (int level : test::runlevels()) {
        SCOPED_TRACE("n " + std::to_string(n) + " " + test::patname(pat) + " " + test::lvl(level));
        std::fill_n(out.data(), n + 16, int16_t{0x5A5A});
        mc_table(level).resid(a.data(), b.data(), out.data(), n);
        int bad = 0;
        for (int i = 0; i < n; ++i) bad += out[i] != a[i] - b[i];
        // The 16 entries after n must still hold the marker.
        for (int i = n; i < n + 16; ++i) bad += out[i] != 0x5A5A;
        EXPECT_EQ(bad, 0);
      }
    }
  }
  abuf<uint8_t> zero(16), full(16);
  abuf<int16_t> out(16);
  std::fill_n(full.data(), 16, uint8_t{255});
  for (int level : test::runlevels()) {
    // 0 - 255 = -255 and 255 - 0 = 255 give the full range of the difference.
    mc_table(level).resid(zero.data(), full.data(), out.data(), 16);
    EXPECT_EQ(out[15], -255);
    mc_table(level).resid(full.data(), zero.data(), out.data(), 16);
    EXPECT_EQ(out[0], 255);
  }
}

TEST(mc, named_kernels_run_the_form_of_the_level_in_force) {
  constexpr int stride = 64;
  test::framesize fs(stride, 48);
  std::mt19937 g(5);
  abuf<uint8_t> src(stride * 48), a(stride * 48), b(stride * 48);
  test::fill(src.data(), src.size(), g, pattern::random);
  // The named kernels follow the level in simdconf, which this test changes, so the old level is
  // restored at the end.
  const int old = simdconf().level;
  for (int level : test::runlevels()) {
    setsimdlevel(level);
    mchv16(src.data(), 3, 7, stride, a.data(), 16, 16);
    mc_table(level).plane16[mc_hv](src.data(), 3, 7, stride, b.data(), 16, 16);
    cblk16 c1, c2;
    mccopy16b(src.data(), 5, 2, &c1);
    mc_table(level).blk16[mc_copy](src.data(), 5, 2, &c2);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0) << test::lvl(level);
    EXPECT_EQ(std::memcmp(c1.px, c2.px, 256), 0) << test::lvl(level);
  }
  setsimdlevel(old);
}

}  // namespace
}  // namespace ostrel
