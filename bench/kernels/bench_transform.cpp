// The 8x8 forward and inverse transforms at each instruction-set level (0 is the plain C++
// reference; 5 and 6 run level 4's forms).
#include "kernels/cpu.h"
#include "kernels/transform.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace ostrel {
namespace {

// A ring of blocks, so the timings are not of one block cached in registers.
struct alignas(16) blocks {
  static constexpr int count = 64;
  int16_t in[count][64];
  int16_t out[count][64];

  blocks(int lo, int hi, int percent) {
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> value(lo, hi), pct(0, 99);
    for (auto& b : in)
      for (int16_t& v : b) v = static_cast<int16_t>(pct(gen) < percent ? value(gen) : 0);
  }
};

void run(benchmark::State& state, bool forward) {
  const int level = static_cast<int>(state.range(0));
  if (level > cpumaxlevel()) {
    state.SkipWithError("this processor cannot run the level");
    return;
  }
  const transform_funcs& f = transform_table(level);
  const dctfn fn = forward ? f.fdct : f.idct;
  // Residuals for the forward transform, dequantised coefficients (a fifth non-zero) for the inverse.
  blocks b = forward ? blocks(-255, 255, 100) : blocks(-400, 400, 20);
  int i = 0;
  for (auto _ : state) {
    fn(b.in[i], b.out[i]);
    benchmark::DoNotOptimize(b.out[i]);
    i = (i + 1) % blocks::count;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_fdct(benchmark::State& state) { run(state, true); }
void BM_idct(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_fdct)->ArgName("level")->DenseRange(0, 6);
BENCHMARK(BM_idct)->ArgName("level")->DenseRange(0, 6);

}  // namespace
}  // namespace ostrel
