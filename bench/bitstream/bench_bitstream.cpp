// The bit writer and the block writers and counters, which run for every coded element.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/mbwriters.h"

namespace ostrel {
namespace {

// Blocks as a coder leaves them at a middling quantiser: a few small levels, mostly early in scan.
std::vector<coefblk> typicalblocks() {
  // A fixed seed gives the same 256 blocks on every run; the DC level falls in -100..99.
  std::mt19937 rng(1);
  std::vector<coefblk> v(256);
  for (coefblk& b : v) {
    b.c[0] = int16_t(int(rng() % 200) - 100);
    for (int i = 1; i < 64; ++i) {
      // Position i gets a level with chance (64-i)/64: about 63/64 at i=1, 1/2 at i=32 and 1/64 at
      // i=63. The level is in -3..3 and may be zero, so later positions are mostly empty.
      if (rng() % 64 < unsigned(64 - i)) b.c[i] = int16_t(int(rng() % 7) - 3);
    }
  }
  return v;
}

void putbits_codes(benchmark::State& st) {
  std::mt19937 rng(2);
  std::vector<std::pair<uint32_t, int>> codes(4096);
  // Each code is 1 to 24 bits long. At most that is 4096 × 24 = 98304 bits, or 12288 bytes, which
  // fits in the 16392-byte buffer.
  for (auto& c : codes) c = {rng(), 1 + int(rng() % 24)};
  std::vector<uint8_t> buf(codes.size() * 4 + 8);
  for (auto _ : st) {
    // The position is reset on each iteration, so every pass writes from the start of the same
    // buffer and never grows past it.
    bitpos bp{buf.data(), 0, 0};
    for (const auto& [v, n] : codes) putbits(v, n, bp);
    benchmark::DoNotOptimize(bp.byte);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(codes.size()));
}
BENCHMARK(putbits_codes);

// The float-to-integer rounding of the quantiser and rate paths, over values of their usual range.
void roundhalf_values(benchmark::State& st) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-40000.0f, 40000.0f);
  std::vector<float> v(4096);
  for (float& x : v) x = d(rng);
  for (auto _ : st) {
    int32_t sum = 0;
    // Adding the results up keeps the calls from being optimised away. Even 4096 values of ±40000
    // add up to no more than 163,840,000 in magnitude, which fits in int32_t.
    for (float x : v) sum += roundhalf(x);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.size()));
}
BENCHMARK(roundhalf_values);

void putintrablk_b14(benchmark::State& st) {
  const auto blocks = typicalblocks();
  std::vector<uint8_t> buf(blocks.size() * 200);
  for (auto _ : st) {
    bitpos bp{buf.data(), 0, 0};
    // The predictors are zeroed once per pass, so every pass starts from the same state. Within a
    // pass they carry from block to block, and the fourth argument cycles 1..6.
    std::array<int32_t, 3> pred{};
    for (size_t i = 0; i < blocks.size(); ++i) putintrablk(bp, nullptr, blocks[i], 1 + int(i % 6), pred, vlcb14, false);
    benchmark::DoNotOptimize(bp.byte);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(putintrablk_b14);

void putnonintrablk_zigzag(benchmark::State& st) {
  const auto blocks = typicalblocks();
  std::vector<uint8_t> buf(blocks.size() * 200);
  for (auto _ : st) {
    bitpos bp{buf.data(), 0, 0};
    for (const coefblk& b : blocks) putnonintrablk(bp, b, false);
    benchmark::DoNotOptimize(bp.byte);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(putnonintrablk_zigzag);

void cntnonintra2_zigzag(benchmark::State& st) {
  const auto blocks = typicalblocks();
  for (auto _ : st) {
    int32_t n = 0;
    // The counters write no bits. Summing their counts keeps the work alive.
    for (const coefblk& b : blocks) n += cntnonintra2(b, false);
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(cntnonintra2_zigzag);

void cntintraac_b15(benchmark::State& st) {
  const auto blocks = typicalblocks();
  for (auto _ : st) {
    int32_t n = 0;
    for (const coefblk& b : blocks) n += cntintraac(b, vlcb15, false);
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(cntintraac_b15);

}  // namespace
}  // namespace ostrel
