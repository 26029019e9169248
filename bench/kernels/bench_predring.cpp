// The prediction ring per level on a 720x576 plane.
#include "bench/kernels/benchlevels.h"
#include "kernels/predring.h"

namespace ostrel {
namespace {

constexpr int W = 720, H = 576;

void BM_hpringpred(benchmark::State& st) {
  bench::buffer plane(W * H), cur(256, 2);
  const predring_funcs& f = predring_table(static_cast<int>(st.range(0)));
  alignas(16) hpwork work;
  alignas(16) hpredbuf pred;
  int32_t out[9];
  for (auto _ : st) {
    // Eight macroblock positions along row 199, with corners x - 1 = 16, 32, …, 128, so each
    // iteration counts 8 items; pred and out are kept live so that the ring's work is not dropped.
    for (int x = 17; x < 17 + 16 * 8; x += 16) f.ring(plane.data(), x - 1, 199, W, cur.as<cblk16>(), out, &pred, &work);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(&pred);
  }
  st.SetItemsProcessed(st.iterations() * 8);
}
BENCHMARK(BM_hpringpred)->Apply(bench::levels);

}  // namespace
}  // namespace ostrel
