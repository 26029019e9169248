// The block coders per level and mode (0 levels only, 1 trial block, 2 into a plane) over the
// blocks of a picture area, and the 8x8 helpers (level 0 the reference, MMX from level 1).
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/kernels/benchlevels.h"
#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"

namespace ostrel {
namespace {

constexpr int W = 720, H = 64;  // a strip of the picture: 90 x 8 blocks
constexpr int nblocks = (W / 8) * (H / 8);

struct tables {
  qtable w, r;
  explicit tables(int base) {
    for (int i = 0; i < 64; ++i) {
      w.w[i] = static_cast<uint16_t>(base + (i / 8 + i % 8) * 2);
      r.w[i] = static_cast<uint16_t>(65535 / w.w[i]);
    }
  }
};

// A smooth picture with texture: what the coders see of real video.
void picture(uint8_t* p, unsigned seed) {
  std::mt19937 g(seed);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      p[y * W + x] = static_cast<uint8_t>(std::clamp(128 + (x % 97) - (y % 61) + static_cast<int>(g() % 41) - 20, 0, 255));
}

std::vector<int64_t> levelargs() {
  std::vector<int64_t> v;
  for (int l = 0; l <= std::min(cpumaxlevel(), 4); ++l) v.push_back(l);
  return v;
}

blkwork makework(int threshold) {
  blkwork w{};
  std::fill(std::begin(w.dzintra), std::end(w.dzintra), static_cast<int16_t>(threshold));
  std::fill(std::begin(w.dzinter), std::end(w.dzinter), static_cast<int16_t>(threshold));
  return w;
}

void BM_blkintra(benchmark::State& st) {
  setintraround(48, 32);
  const blkcoder_funcs& f = blkcoder_table(static_cast<int>(st.range(0)));
  const int mode = static_cast<int>(st.range(1));
  bench::buffer src(W * H), recon(W * H, 2);
  picture(src.data(), 1);
  const tables t(8);
  blkwork work = makework(2);
  coefblk lv;
  cblk8 trial;
  for (auto _ : st) {
    for (int y = 0; y < H; y += 8)
      for (int x = 0; x < W; x += 8) {
        f.intra(src.data(), x, y, W, &lv, &t.w, &t.r, 8, 1, mode == 1 ? trial.px : recon.data(), mode, 0, &work);
        benchmark::DoNotOptimize(lv);
      }
  }
  st.SetItemsProcessed(st.iterations() * nblocks);
}
BENCHMARK(BM_blkintra)->ArgsProduct({levelargs(), {0, 1, 2}})->ArgNames({"level", "mode"});

// Residuals of a prediction that is off by a little: most blocks coded at quantiser_scale 4, a few
// not; with the `uncoded` argument all residuals are zero (the prediction copy path).
void BM_blknonintra(benchmark::State& st) {
  const blkcoder_funcs& f = blkcoder_table(static_cast<int>(st.range(0)));
  const int mode = static_cast<int>(st.range(1));
  const bool uncoded = st.range(2) != 0;
  bench::buffer cur(W * H), pred(W * H, 2), recon(W * H, 3), resid(2 * W * H);
  picture(cur.data(), 1);
  std::mt19937 g(5);
  for (int i = 0; i < W * H; ++i) pred.data()[i] = static_cast<uint8_t>(std::clamp(cur.data()[i] + static_cast<int>(g() % 13) - 6, 0, 255));
  int16_t* res = resid.as<int16_t>();
  for (int i = 0; i < W * H; ++i) res[i] = static_cast<int16_t>(uncoded ? 0 : cur.data()[i] - pred.data()[i]);
  const tables t(16);
  blkwork work = makework(1);
  coefblk lv;
  cblk8 trial;
  uint8_t cbp = 0;
  for (auto _ : st) {
    for (int y = 0; y < H; y += 8)
      for (int x = 0; x < W; x += 8) {
        f.nonintra(res, pred.data(), x, y, W, &lv, &t.w, &t.r, 4, (x >> 3) & 7, &cbp, mode == 1 ? trial.px : recon.data(),
                   mode, 0, &work);
        benchmark::DoNotOptimize(lv);
      }
  }
  st.SetItemsProcessed(st.iterations() * nblocks);
}
BENCHMARK(BM_blknonintra)->ArgsProduct({levelargs(), {0, 1, 2}, {0, 1}})->ArgNames({"level", "mode", "uncoded"});

void BM_sad8(benchmark::State& st) {
  setframesize(W, H);
  const blkcoder_funcs& f = blkcoder_table(static_cast<int>(st.range(0)));
  const sad8fn fn = st.range(1) ? f.sad8fld : f.sad8;
  bench::buffer plane(W * H), blk(64, 2);
  int sink = 0;
  for (auto _ : st) {
    for (int x = 0; x < W; x += 8) sink += fn(plane.data(), x, 16, blk.as<cblk8>());
    benchmark::DoNotOptimize(sink);
  }
  st.SetItemsProcessed(st.iterations() * (W / 8));
}
BENCHMARK(BM_sad8)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"level", "field"});

void BM_store8(benchmark::State& st) {
  setframesize(W, H);
  const blkcoder_funcs& f = blkcoder_table(static_cast<int>(st.range(0)));
  const store8fn fn = st.range(1) ? f.store8fld : f.store8;
  bench::buffer plane(W * H), blk(64, 2);
  for (auto _ : st) {
    for (int x = 0; x < W; x += 8) fn(plane.data(), x, 16, blk.as<cblk8>());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * (W / 8));
}
BENCHMARK(BM_store8)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"level", "field"});

}  // namespace
}  // namespace ostrel
