// The two-pass allocation over the statistics of long encodes: thousands of GOPs of random
// sizes, zone factors and luminances, against an average below and one above the first pass's.
#include <benchmark/benchmark.h>

#include <random>

#include "encoder/ratecontrol/interpass.h"

namespace ostrel {
namespace {

struct longencode {
  static constexpr int first = 0;
  gopstats stats;
  srcarrays src;
  gopplan plan;
  sizecaps caps;
  trendtab marks;
  int gops = 0, frames = 0;

  // Arrays get n + 4 entries. GOPs fill indices 1 to n and the rest keep their defaults. Each GOP
  // is 6 to 15 pictures long, so 1000 GOPs give between 6,000 and 15,000 frames.
  explicit longencode(int n) : gops(n) {
    const auto g = static_cast<std::size_t>(n) + 4;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> len(6, 15), luma(10, 180), act(1, 32);
    std::lognormal_distribution<double> size(15.5, 0.6);
    std::uniform_real_distribution<float> zone(0.8f, 1.2f);
    stats.zonemean.assign(g, 1.0f);
    stats.bits.assign(g, 0);
    stats.pictures.assign(g, 0);
    src.gopactindex.assign(g, 1);
    std::vector<int> lens(g), lumas(g);
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      lens[k] = len(rng);
      lumas[k] = luma(rng);
      frames += lens[k];
      stats.pictures[k] = static_cast<int8_t>(lens[k]);
      stats.bits[k] = static_cast<int32_t>(size(rng));
      stats.zonemean[k] = zone(rng);
      src.gopactindex[k] = act(rng);
    }
    stats.piclist.assign(static_cast<std::size_t>(frames) + 1, 0);
    src.lumasums.alloc(first, frames - 1);
    src.cutflags.alloc(first, frames - 1);
    marks.alloc(first, frames - 1);
    caps.assign(static_cast<std::size_t>(frames) + 1, 0);
    int f = 0;
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      for (int j = 0; j < lens[k]; ++j, ++f) {
        // The first picture of a GOP is type 1, every third after it is type 2, and the others are
        // type 3. For example, a 12-picture GOP gives 1,3,3,2,3,3,2,3,3,2,3,3.
        const uint32_t type = j == 0 ? 1u : j % 3 == 0 ? 2u : 3u;
        // Each entry packs the type into the top two bits and the GOP's bits spread evenly in
        // bytes below them. For example, 1,200,000 bits over 12 pictures gives 12,500.
        stats.piclist[static_cast<std::size_t>(f)] =
            static_cast<int32_t>(type << 30 | static_cast<uint32_t>(stats.bits[k] / 8 / lens[k]));
        // Uses the same 1350 that view() passes, so the sum scales with the GOP's luma value of 10
        // to 180.
        src.lumasums[f] = lumas[k] * 256 * 1350;
      }
    }
    for (auto* v : {&plan.target, &plan.p1rate, &plan.trate, &plan.gopluma}) v->assign(g, 0);
    plan.qplan.assign(g, 0.0f);
    plan.cum.assign(g, 0);
    plan.fixed.assign(g, 0);
  }

  p1view view() const { return p1view{stats, src, gops, first, frames - 1, 1350, 25.0}; }
};

void interpass_gops(benchmark::State& st) {
  longencode e(static_cast<int>(st.range(0)));
  std::vector<int32_t> rates(static_cast<std::size_t>(e.gops) + 4);
  // The first pass's average rate is worked out once, outside the timed loop, and scales the
  // target.
  const int32_t p1 = gopavgrate(e.view(), e.stats.bits, rates);
  ipsettings s;
  // The second argument is a percentage: 80 on p1 = 1,000,000 gives avgrate 800,000 and maxrate
  // 1,600,000.
  s.avgrate = static_cast<int32_t>(p1 * st.range(1) / 100);
  s.maxrate = s.avgrate * 2;
  s.vbvbytes = 229376;
  iprounds r;
  for (auto _ : st) {
    benchmark::DoNotOptimize(interpass(e.view(), s, e.plan, e.caps, e.marks, {}, &r));
  }
  // The stage and step counters come from the last timed call, because r is reused on every
  // iteration.
  st.counters["stage1"] = static_cast<double>(r.stage[0]);
  st.counters["stage2"] = static_cast<double>(r.stage[1]);
  st.counters["stage3"] = static_cast<double>(r.stage[2]);
  st.counters["unitsteps"] = static_cast<double>(r.unitsteps);
  st.SetItemsProcessed(int64_t(st.iterations()) * e.gops);
}
BENCHMARK(interpass_gops)->Args({1000, 80})->Args({1000, 120})->Args({5000, 80})->Args({5000, 120})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
