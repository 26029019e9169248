// Motion-compensated prediction per level: 16x16 and 8x8 into a plane and into a compact block,
// at an aligned and a misaligned source, the averages and the residual of a 720x576 luma plane.
#include "bench/kernels/benchlevels.h"
#include "kernels/mc.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

constexpr int W = 720, H = 576;

// A run over a row of macroblock positions so that the source moves through the cache as in a
// motion search. width 16 or 8; compact: into a compact block.
void BM_mc(benchmark::State& st, int mode, bool compact, int width, int misalign) {
  setframesize(W, H);
  bench::buffer src(W * H), dst(W * H, 2);
  const mc_funcs& f = mc_table(static_cast<int>(st.range(0)));
  alignas(16) cblk16 b16;
  alignas(16) cblk8 b8;
  for (auto _ : st) {
    for (int x = 16; x < W - 32; x += 16) {
      if (width == 16) {
        if (compact) f.blk16[mode](src.data(), x + misalign, 64, &b16);
        else f.plane16[mode](src.data(), x + misalign, 64, W, dst.data(), x, 64);
      } else {
        if (compact) f.blk8[mode](src.data(), x + misalign, 64, &b8);
        else f.plane8[mode](src.data(), x + misalign, 64, W, dst.data(), x, 64);
      }
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::DoNotOptimize(&b16);
    benchmark::DoNotOptimize(&b8);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * ((W - 48) / 16));
}

#define MC_BENCH(name, mode, compact, width)                                              \
  BENCHMARK_CAPTURE(BM_mc, name##_aligned, mode, compact, width, 0)->Apply(bench::levels); \
  BENCHMARK_CAPTURE(BM_mc, name##_misaligned, mode, compact, width, 5)->Apply(bench::levels)

MC_BENCH(mccopy16, mc_copy, false, 16);
MC_BENCH(mch16, mc_h, false, 16);
MC_BENCH(mcv16, mc_v, false, 16);
MC_BENCH(mchv16, mc_hv, false, 16);
MC_BENCH(mccopy16b, mc_copy, true, 16);
MC_BENCH(mchv16b, mc_hv, true, 16);
MC_BENCH(mchv8, mc_hv, false, 8);
MC_BENCH(mch8b, mc_h, true, 8);

void BM_mcavg16(benchmark::State& st) {
  bench::buffer dst(W * 32), blocks(512);
  const mc_funcs& f = mc_table(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    for (int x = 0; x < W; x += 16) f.avg16(blocks.as<cblk16>(), blocks.as<cblk16>() + 1, W, dst.data(), x, 0);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * (W / 16));
}
BENCHMARK(BM_mcavg16)->Apply(bench::levels);

void BM_mcresid(benchmark::State& st) {
  bench::buffer a(W * H), b(W * H, 2), out(2 * W * H);
  const mc_funcs& f = mc_table(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    f.resid(a.data(), b.data(), out.as<int16_t>(), W * H);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_mcresid)->Apply(bench::levels);

}  // namespace
}  // namespace ostrel
