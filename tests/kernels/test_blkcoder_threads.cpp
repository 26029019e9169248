// The block coders are reentrant: picture threads run them at the same time, each with its own
// work area, levels and targets, and get what one thread alone gets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kernels/blkcoder.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

// Each job codes blocksperthread blocks over a stride x lines plane. One cbp byte serves eight
// blocks, so 400 blocks need 50 bytes.
constexpr int stride = 64, lines = 64, blocksperthread = 400;

// Each job owns its planes, tables and output buffers, so jobs running on different threads never
// write to a common buffer in this test.
struct alignas(16) job {
  int16_t resid[stride * lines];
  uint8_t src[stride * lines];
  uint8_t pred[stride * lines];
  qtable w, r;
  // Outputs: per block the levels and the trial reconstruction of both coders, and the cbp bytes.
  std::vector<coefblk> lv = std::vector<coefblk>(2 * blocksperthread);
  std::vector<cblk8> rec = std::vector<cblk8>(2 * blocksperthread);
  std::array<uint8_t, blocksperthread / 8> cbp{};

  explicit job(unsigned seed) {
    std::mt19937 g(seed);
    test::fill(src, sizeof src, g, test::pattern::random);
    test::fill(pred, sizeof pred, g, test::pattern::random);
    // The residual is the byte difference, -255..255, divided by 4 with truncation toward zero,
    // which keeps it in -63..63.
    for (int i = 0; i < stride * lines; ++i) resid[i] = static_cast<int16_t>((src[i] - pred[i]) / 4);
    for (int i = 0; i < 64; ++i) {
      // The w entries fall in 8..67 and each r entry is 65535 / w. For example, w = 8 gives r =
      // 8191.
      w.w[i] = static_cast<uint16_t>(8 + g() % 60);
      r.w[i] = static_cast<uint16_t>(65535 / w.w[i]);
    }
  }

  void run(const blkcoder_funcs& f) {
    // The work area is built inside run, so every call, and so every thread, starts from its own
    // zeroed blkwork with the same dead-zone fills.
    blkwork work{};
    std::fill(std::begin(work.dzintra), std::end(work.dzintra), int16_t{2});
    std::fill(std::begin(work.dzinter), std::end(work.dzinter), int16_t{1});
    for (int b = 0; b < blocksperthread; ++b) {
      // x runs 0..56 across eight columns and y = (b / 8) % 56 reaches at most 49 for 400 blocks,
      // so each 8x8 block stays inside the plane; q cycles through 1..31. For example, b = 9 gives
      // x = 8, y = 1 and q = 10.
      const int x = 8 * (b % 8), y = (b / 8) % (lines - 8), q = 1 + b % 31;
      // The intra coder writes block b's levels and reconstruction to slot 2b, and the nonintra
      // coder writes to slot 2b + 1, so no two calls overwrite each other's output.
      f.intra(src, x, y, stride, &lv[2 * b], &w, &r, q, b % 4, rec[2 * b].px, 1, 0, &work);
      // Eight consecutive blocks share cbp byte b / 8, with b % 8 passed alongside, so a race on
      // that byte would show in the cbp comparison.
      f.nonintra(resid, pred, x, y, stride, &lv[2 * b + 1], &w, &r, q, b % 8, &cbp[b / 8], rec[2 * b + 1].px, 1, 0,
                 &work);
    }
  }
};

TEST(blkcoder_threads, concurrent_calls_give_the_single_thread_results) {
  // This is set once, before any thread starts, and stays the same for both runs.
  setintraround(48, 32);
  for (int level : test::runlevels()) {
    const blkcoder_funcs& f = blkcoder_table(level);
    constexpr int nthreads = 4;
    std::vector<job> alone, together;
    for (int t = 0; t < nthreads; ++t) {
      // Equal seeds give the alone and together jobs identical inputs, so any output difference
      // comes from running concurrently.
      alone.emplace_back(100 + t);
      together.emplace_back(100 + t);
    }
    // The sequential runs form the reference results.
    for (job& j : alone) j.run(f);
    std::vector<std::thread> threads;
    // Each thread captures only its own job and the shared read-only function table.
    for (job& j : together) threads.emplace_back([&j, &f] { j.run(f); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < nthreads; ++t) {
      // The levels are compared byte for byte, so any disturbance from another thread fails here.
      EXPECT_EQ(0, std::memcmp(alone[t].lv.data(), together[t].lv.data(), alone[t].lv.size() * sizeof(coefblk)))
          << test::lvl(level);
      EXPECT_EQ(0, std::memcmp(alone[t].rec.data(), together[t].rec.data(), alone[t].rec.size() * sizeof(cblk8)))
          << test::lvl(level);
      EXPECT_EQ(alone[t].cbp, together[t].cbp) << test::lvl(level);
    }
  }
}

}  // namespace
}  // namespace ostrel
