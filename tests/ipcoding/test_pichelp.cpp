// Picture helpers: the dead-zone pair, buffer growth, the squared luma error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encoder/ipcoding/pichelp.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// One row of the dead-zone table: `given` drives `ef.dzgiven` and `final` drives `ef.writestream`.
// The pair goes into `ep.dzintra`/`ep.dzinter`, `q` is the quantiser code, and the last two fields
// are what `ctx` must hold afterwards.
struct dzcase {
  bool given;
  bool final;
  int pairintra, pairinter;
  int q;
  int wantintra, wantinter;
};

TEST(setdeadzone, table) {
  // Automatic final rows put both values in bands of the quantiser code: 1–2 gives 0, 3–4 gives 1,
  // 5–7 gives 2, 8–12 gives 3, 13 and up gives 4. Other passes pass the pair through `dzpassmap`,
  // so (5, 2) becomes (3, 1). A given pair stays unchanged on the final encode.
  const dzcase cases[] = {
      // automatic, final encode: by quantiser code
      {false, true, 5, 5, 2, 0, 0},  {false, true, 5, 5, 3, 1, 1},   {false, true, 5, 5, 7, 2, 2},
      {false, true, 5, 5, 8, 3, 3},  {false, true, 5, 5, 12, 3, 3},  {false, true, 5, 5, 13, 4, 4},
      {false, true, 5, 5, 31, 4, 4}, {false, true, 5, 5, 1, 0, 0},   {false, true, 5, 5, 4, 1, 1},
      {false, true, 5, 5, 5, 2, 2},
      // automatic, other passes: the mapped default pair, whatever the quantiser
      {false, false, 5, 2, 2, 3, 1}, {false, false, 5, 2, 31, 3, 1}, {false, false, 0, 6, 9, 0, 3},
      // given pair
      {true, true, 6, 3, 20, 6, 3},  {true, false, 6, 3, 20, 3, 2},  {true, false, 1, 4, 2, 1, 2},
      {true, true, 0, 0, 13, 0, 0},
  };
  for (const dzcase& c : cases) {
    encparams ep;
    encflags ef;
    ep.dzintra = c.pairintra;
    ep.dzinter = c.pairinter;
    ef.dzgiven = c.given;
    ef.writestream = c.final;
    picctx ctx;
    setdeadzone(ep, ef, ctx, c.q);
    // The three streamed values identify which row failed.
    EXPECT_EQ(ctx.dzintra, c.wantintra) << c.given << c.final << c.q;
    EXPECT_EQ(ctx.dzinter, c.wantinter) << c.given << c.final << c.q;
  }
  // Expected `dzpassmap` values are (v + 1) / 2. For example, 5 maps to 3 and 2 maps to 1.
  const int map[7] = {0, 1, 1, 2, 2, 3, 3};
  for (int v = 0; v <= 6; ++v) EXPECT_EQ(dzpassmap(v), map[v]);
}

// The buffer grows by the requested 32768 bytes, from 65536 to 98304. Old bytes must keep their
// place, new bytes start at zero, and both byte/bit cursors stay put.
TEST(growbitbuf, keeps_bytes_and_cursor) {
  for (bufkind which : {ctxstream, ctxtrial}) {
    picctx ctx;
    ctx.stream.assign(65536, 0);
    ctx.trial.assign(65536, 0);
    zvector<uint8_t>& buf = which == ctxtrial ? ctx.trial : ctx.stream;
    // The pattern `i * 7 + 3` is truncated to a byte, so any byte that is moved or lost shows up
    // in the comparison.
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> before(buf.begin(), buf.end());
    // Cursors point mid-buffer with a bit offset of 5, a position that a reallocation must not
    // reset.
    ctx.streambyte = ctx.trialbyte = 60000;
    ctx.streambit = ctx.trialbit = 5;
    ASSERT_EQ(growbitbuf(ctx, 32768, which), 0);
    EXPECT_EQ(buf.size(), 98304u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + 65536, buf.end(), [](uint8_t b) { return b == 0; }));
    // Only the selected buffer grows; the other keeps its 65536 capacity.
    EXPECT_EQ((which == ctxtrial ? ctx.streamcap() : ctx.trialcap()), 65536);
    EXPECT_EQ(ctx.streambyte, 60000);
    EXPECT_EQ(ctx.trialbit, 5);
  }
}

TEST(growbitbuf, failure_leaves_the_buffer_alone) {
  picctx ctx;
  ctx.stream.assign(1000, 0x5A);
  std::size_t asked = 0;
  // The allocation hook receives the new total size and refuses it.
  const int st = growbitbuf(ctx, 500, ctxstream, [&](std::size_t n) {
    asked = n;
    return false;
  });
  EXPECT_NE(st, 0);
  // 1000 existing bytes plus 500 requested gives 1500.
  EXPECT_EQ(asked, 1500u);
  EXPECT_EQ(ctx.stream, zvector<uint8_t>(1000, 0x5A));
}

TEST(lumasse, sums_at_every_level) {
  std::mt19937 rng(3);
  const int n = 720 * 576;
  std::vector<uint8_t> a(n), b(n);
  for (int i = 0; i < n; ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(rng());
  // The worst case: every sample 255 apart.
  std::vector<uint8_t> z(n, 0), f(n, 255);
  int64_t want = 0;
  // Each difference is promoted to int and squared, at most 65025 per sample. The running sum is
  // kept in `int64_t`.
  for (int i = 0; i < n; ++i) want += (a[i] - b[i]) * (a[i] - b[i]);
  const int saved = simdconf().level;
  // Every SIMD level from 0 up to the CPU's maximum (capped at 6) must give the same exact sum.
  // The saved level is restored afterwards.
  for (int level = 0; level <= std::min(cpumaxlevel(), 6); ++level) {
    setsimdlevel(level);
    EXPECT_EQ(lumasse(a.data(), b.data(), n), want) << level;
    EXPECT_EQ(lumasse(a.data(), a.data(), n), 0) << level;
    // 65025 × 414720 is about 2.7e10, far beyond 32 bits, so the kernels must accumulate in 64
    // bits.
    EXPECT_EQ(lumasse(z.data(), f.data(), n), int64_t{65025} * n) << level;
  }
  setsimdlevel(saved);
  // Identical pictures report a PSNR capped at 100, and zero samples give an MSE of 0. An MSE of
  // 65025, that is 255², gives a PSNR of 0.
  EXPECT_FLOAT_EQ(lumapsnr(a.data(), a.data(), n).psnr, 100.0f);
  EXPECT_FLOAT_EQ(lumapsnr(a.data(), b.data(), 0).mse, 0.0f);
  const psnrval p = lumapsnr(z.data(), f.data(), n);
  EXPECT_FLOAT_EQ(p.mse, 65025.0f);
  EXPECT_NEAR(p.psnr, 0.0f, 1e-5f);
}

}  // namespace
}  // namespace ostrel
