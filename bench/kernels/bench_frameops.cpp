// Frame operations per level on 720x576 planes (the squared error on 1920x1088).
#include "bench/kernels/benchlevels.h"
#include "kernels/frameops.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

// The frame operations run on 720x576 planes, N = 414,720 bytes each; BM_ssdbuf alone uses its own
// 1920x1088 size.
constexpr int W = 720, H = 576, N = W * H;

// The level comes from the benchmark's first argument, which bench::levels fills with 0 up to the
// highest level this processor runs.
const frameops_funcs& table(benchmark::State& st) { return frameops_table(static_cast<int>(st.range(0))); }

void BM_mbfieldstat(benchmark::State& st) {
  // The frame size is set first because the kernel is handed only a column and row (x, 64) and no
  // width.
  setframesize(W, H);
  bench::buffer a(N), b(N, 2);
  const auto& f = table(st);
  int32_t out[9];
  for (auto _ : st) {
    // Steps x by 16 across one macroblock row at y = 64: 720 / 16 = 45 calls, the count reported
    // as items.
    for (int x = 0; x < W; x += 16) f.mbfieldstat(a.data(), b.data(), x, 64, out);
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * (W / 16));
}
BENCHMARK(BM_mbfieldstat)->Apply(bench::levels);

void BM_sadbuf(benchmark::State& st) {
  // A quarter plane, 103,680 bytes, is compared in one call.
  bench::buffer a(N / 4), b(N / 4, 2);
  const auto& f = table(st);
  for (auto _ : st) benchmark::DoNotOptimize(f.sadbuf(a.data(), b.data(), N / 4));
  st.SetBytesProcessed(st.iterations() * (N / 4));
}
BENCHMARK(BM_sadbuf)->Apply(bench::levels);

void BM_mbsum(benchmark::State& st) {
  setframesize(W, H);
  bench::buffer a(N);
  const auto& f = table(st);
  for (auto _ : st) benchmark::DoNotOptimize(f.mbsum(a.data(), 352, 288));
}
BENCHMARK(BM_mbsum)->Apply(bench::levels);

void BM_widen_dpcm(benchmark::State& st) {
  // The int16 buffers take 2N bytes so that they hold N 16-bit samples.
  bench::buffer a(N), w(2 * N), d(2 * N);
  const auto& f = table(st);
  for (auto _ : st) {
    f.widen8to16(a.data(), w.as<int16_t>(), N);
    f.dpcmplane(w.as<int16_t>(), d.as<int16_t>(), W, H);
    benchmark::ClobberMemory();
  }
  // Counts the N input bytes once per iteration, although the loop makes two passes over the
  // plane.
  st.SetBytesProcessed(st.iterations() * N);
}
BENCHMARK(BM_widen_dpcm)->Apply(bench::levels);

void BM_undpcm_narrow(benchmark::State& st) {
  bench::buffer d(2 * N), w(2 * N), a(N);
  const auto& f = table(st);
  for (auto _ : st) {
    f.undpcmplane(d.as<int16_t>(), w.as<int16_t>(), W, H);
    f.narrow16to8(w.as<int16_t>(), a.data(), N);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * N);
}
BENCHMARK(BM_undpcm_narrow)->Apply(bench::levels);

void BM_yuy2(benchmark::State& st, int kind) {
  setframesize(W, H);
  // YUY2 stores two bytes per pixel, so the input is 2N bytes; u and v get N/2 each, enough for
  // 4:2:2 chroma (360 x 576).
  bench::buffer in(2 * N), y(N), u(N / 2), v(N / 2);
  const auto& f = table(st);
  for (auto _ : st) {
    // Only kind 0 is given a sample count; the 4:2:0 forms get none, so they rely on the frame
    // size set above.
    if (kind == 0) f.yuy2to422(in.data(), y.data(), u.data(), v.data(), N);
    else if (kind == 1) f.yuy2to420(in.data(), y.data(), u.data(), v.data());
    else f.yuy2to420i(in.data(), y.data(), u.data(), v.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * 2 * N);
}
BENCHMARK_CAPTURE(BM_yuy2, yuy2to422, 0)->Apply(bench::levels);
BENCHMARK_CAPTURE(BM_yuy2, yuy2to420, 1)->Apply(bench::levels);
BENCHMARK_CAPTURE(BM_yuy2, yuy2to420i, 2)->Apply(bench::levels);

void BM_ssdbuf(benchmark::State& st) {
  // 1920 x 1088 = 2,088,960 bytes per buffer.
  constexpr int n = 1920 * 1088;
  bench::buffer a(n), b(n, 2);
  const auto& f = table(st);
  uint64_t out[8];
  for (auto _ : st) {
    f.ssdbuf(a.data(), b.data(), n, out);
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(st.iterations() * n);
}
BENCHMARK(BM_ssdbuf)->Apply(bench::levels);

}  // namespace
}  // namespace ostrel
