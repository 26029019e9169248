// Search SADs per level: sad16 along a row of candidates at every misalignment, sadbi16.
#include "bench/kernels/benchlevels.h"
#include "kernels/sad.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

constexpr int W = 720, H = 576;

void BM_sad16(benchmark::State& st) {
  setframesize(W, H);
  bench::buffer plane(W * H), cur(256, 2);
  const sad_funcs& f = sad_table(static_cast<int>(st.range(0)));
  int sink = 0;
  for (auto _ : st) {
    // A full-pel search window row: 64 candidates, every misalignment.
    for (int x = 300; x < 364; ++x) sink += f.sad16(plane.data(), x, 200, cur.as<cblk16>());
    benchmark::DoNotOptimize(sink);
  }
  st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK(BM_sad16)->Apply(bench::levels);

void BM_sadbi16(benchmark::State& st) {
  bench::buffer blocks(3 * 256);
  const sad_funcs& f = sad_table(static_cast<int>(st.range(0)));
  const cblk16* b = blocks.as<cblk16>();
  for (auto _ : st) benchmark::DoNotOptimize(f.sadbi16(b, b + 1, b + 2));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_sadbi16)->Apply(bench::levels);

}  // namespace
}  // namespace ostrel
