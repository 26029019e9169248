// P motion estimation (full-pel search and half-pel refinement, pass 1) of one 720x576 picture
// against the picture four frames before it, per profile; the pass-2 refinement of profile best;
// and the P-picture coder as a whole. At the best level this processor runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "encoder/ipcoding/pmotion.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

struct pmbench {
  ipkit::ipbench b;
  bool ok = false;
  explicit pmbench(const ipkit::ipcase& c) : b(c) {
    std::vector<ipkit::picture> f =
        ipkit::lavfi("testsrc2=size=720x576:rate=25,noise=alls=4:allf=t", 720, 576, 420, 5);
    if (f.size() < 5) return;
    setsimdlevel(std::min(cpumaxlevel(), 6));
    b.load(1, f[0]);
    b.load(2, f[4]);
    picjob i = b.job(1, 4.0f);
    codeipic(b.env, i);
    ok = true;
  }
  picjob job() const {
    picjob j = b.job(2, 4.0f);
    j.pictype = 2;
    j.fwdslot = 1;
    return j;
  }
};

ipkit::ipcase sd(int profile, int passno) {
  ipkit::ipcase c;
  c.width = 720;
  c.height = 576;
  c.slots = 2;
  c.profile = profile;
  c.passno = passno;
  return c;
}

void motion(benchmark::State& state, int profile, int passno) {
  pmbench p(sd(profile, passno));
  if (!p.ok) {
    state.SkipWithError("ffmpeg made no content");
    return;
  }
  const picjob job = p.job();
  for (auto _ : state) pmotion(p.b.env, job);
  state.SetItemsProcessed(state.iterations() * p.b.ep.mbcount);
}

void BM_pmotion_fast(benchmark::State& s) { motion(s, 1, 1); }
void BM_pmotion_normal(benchmark::State& s) { motion(s, 2, 1); }
void BM_pmotion_best_pass2(benchmark::State& s) { motion(s, 4, 2); }
BENCHMARK(BM_pmotion_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pmotion_normal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pmotion_best_pass2)->Unit(benchmark::kMillisecond);

void BM_encppic_normal(benchmark::State& state) {
  pmbench p(sd(2, 1));
  if (!p.ok) {
    state.SkipWithError("ffmpeg made no content");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    picjob job = p.job();
    encppic(p.b.env, job);
    bytes += p.b.mem.ctx[2].sizebytes;
  }
  state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_encppic_normal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
