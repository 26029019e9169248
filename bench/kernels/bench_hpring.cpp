// Half-pel rings per level: the full ring and a partial one (top edge) on a 720x576 plane.
#include "bench/kernels/benchlevels.h"
#include "kernels/hpring.h"

namespace ostrel {
namespace {

constexpr int W = 720, H = 576;

void BM_hpring(benchmark::State& st, int cls) {
  bench::buffer plane(W * H), cur(256, 2);
  const hpring_funcs& f = hpring_table(static_cast<int>(st.range(0)));
  alignas(16) hpwork work;
  int32_t out[9];
  const int y = cls == 0 ? 200 : 0;
  for (auto _ : st) {
    for (int x = 17; x < 17 + 16 * 8; x += 16) f.ring[cls](plane.data(), x - 1, y - 1, W, cur.as<cblk16>(), out, &work);
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * 8);
}
BENCHMARK_CAPTURE(BM_hpring, hpring, 0)->Apply(bench::levels);
BENCHMARK_CAPTURE(BM_hpring, hpringb, 2)->Apply(bench::levels);

}  // namespace
}  // namespace ostrel
