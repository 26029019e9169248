// codeipic on one 720x576 4:2:0 picture: the final encode with table B.14, with both intra VLC
// tables, with adaptive quantisation and field DCT, and a counting pass; at the best level this
// processor runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "encoder/ipcoding/codeipic.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

ipkit::picture benchpicture(bool combed) {
  std::vector<ipkit::picture> f =
      ipkit::lavfi("testsrc2=size=720x576:rate=25,noise=alls=6:allf=t", 720, 576, 420, 2);
  if (f.size() < 2) {  // no ffmpeg: a textured picture of our own
    std::mt19937 rng(5);
    ipkit::picture p = ipkit::flat(720, 576, 420, 0, 128, 128);
    for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t((i % 720) / 3 + (i / 720) / 5 + rng() % 24);
    return p;
  }
  return combed ? ipkit::weave(f[0], f[1]) : f[0];
}

void run(benchmark::State& state, int intravlc, bool aq, bool combed, bool final) {
  ipkit::ipcase c;
  c.width = 720;
  c.height = 576;
  c.slots = 1;
  c.intravlc = intravlc;
  c.aq = aq;
  c.writestream = final;
  ipkit::ipbench b(c);
  setsimdlevel(std::min(cpumaxlevel(), 6));
  b.load(1, benchpicture(combed));
  int64_t bytes = 0;
  for (auto _ : state) {
    picjob job = b.job(1, 4.0f);
    codeipic(b.env, job);
    bytes += b.mem.ctx[1].sizebytes;
  }
  state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_codeipic_b14(benchmark::State& s) { run(s, 0, false, false, true); }
void BM_codeipic_both(benchmark::State& s) { run(s, 2, false, false, true); }
void BM_codeipic_aq_field(benchmark::State& s) { run(s, 2, true, true, true); }
void BM_codeipic_counted(benchmark::State& s) { run(s, 2, true, false, false); }
BENCHMARK(BM_codeipic_b14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_codeipic_both)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_codeipic_aq_field)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_codeipic_counted)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
