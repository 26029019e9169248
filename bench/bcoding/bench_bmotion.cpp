// bmotion on one 720x576 B picture whose anchors are the source moved by (+6, +2) and (-6, -2)
// with a little noise: pass 1 (full-pel search and refinement) by profile, and pass 2 (refinement
// only) with profile best; at the best level this processor runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "encoder/bcoding/bmotion.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"

namespace ostrel {
namespace {

void run(benchmark::State& state, int profile, int passno) {
  ipkit::ipcase c;
  c.width = 720;
  c.height = 576;
  c.profile = profile;
  c.passno = passno;
  bkit::bbench b(c);
  setsimdlevel(std::min(cpumaxlevel(), 6));
  // A smooth texture, wide enough to hold the moved copies.
  const int pw = 720 + 32, ph = 576 + 32;
  std::vector<uint8_t> base(static_cast<std::size_t>(pw) * ph);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) base[static_cast<std::size_t>(y) * pw + x] = uint8_t(bkit::texture(2, x, y));
  const auto at = [&](int x, int y) { return int(base[static_cast<std::size_t>(y + 16) * pw + x + 16]); };
  b.setsrc(0, at);
  b.setref(bkit::fwdslot, 0, [&](int x, int y) { return std::clamp(at(x - 6, y - 2) + bkit::noise(1, x, y) % 5 - 2, 0, 255); });
  b.setref(bkit::bwdslot, 0, [&](int x, int y) { return std::clamp(at(x + 6, y + 2) + bkit::noise(2, x, y) % 5 - 2, 0, 255); });
  const picjob job = b.bjob();
  if (passno == 2) {
    for (int n = 1; n <= b.ep.mbcount; ++n) b.mb(n).savedmv = {12, 4, -12, -4};
  }
  for (auto _ : state) {
    bmotion(b.env, job);
    benchmark::DoNotOptimize(b.mem.ctx[bkit::bslot].fcode);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_bmotion_fast(benchmark::State& s) { run(s, 1, 1); }
void BM_bmotion_normal(benchmark::State& s) { run(s, 2, 1); }
void BM_bmotion_best(benchmark::State& s) { run(s, 4, 1); }
void BM_bmotion_best_pass2(benchmark::State& s) { run(s, 4, 2); }
BENCHMARK(BM_bmotion_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmotion_normal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmotion_best)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmotion_best_pass2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
