// The lossless file's residual code: one 720x576 4:2:0 frame coded and decoded per iteration,
// a textured picture with noise (mostly small classes) and pure noise (mostly class 7).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "framesource/llscode.h"
#include "kernels/frameops.h"

namespace ostrel {
namespace {

// For a 4:2:0 frame: 720 × 576 × 3 / 2 = 622080 samples.
constexpr int w = 720, h = 576, samples = w * h * 3 / 2;

// The DPCM residuals of the frame's three planes, back to back.
std::vector<int16_t> residuals(bool noise) {
  std::mt19937 rng(3);
  std::vector<uint8_t> pix(samples);
  for (int i = 0; i < samples; ++i) {
    const int x = i % w, y = i / w;
    // The texture is 110 ± 60 plus noise in -2..2, so it stays in 48..172 and fits uint8_t without
    // clipping.
    const double v = 110 + 60 * std::sin(x * 0.03) * std::cos(y * 0.02) + int(rng() % 5) - 2;
    // The rng is drawn for the texture in both modes, and the noise case takes a raw byte of a
    // further draw.
    pix[static_cast<std::size_t>(i)] = noise ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(v);
  }
  std::vector<int16_t> wide(samples), res(samples);
  widen8to16(pix.data(), wide.data(), samples);
  dpcmplane(wide.data(), res.data(), w, h);
  // U begins at offset w*h = 414720 and V at w*h*5/4 = 518400. Each chroma plane is 360 × 288 =
  // 103680 samples.
  dpcmplane(wide.data() + w * h, res.data() + w * h, w / 2, h / 2);
  dpcmplane(wide.data() + w * h * 5 / 4, res.data() + w * h * 5 / 4, w / 2, h / 2);
  return res;
}

void llsencode_frame(benchmark::State& st) {
  const std::vector<int16_t> res = residuals(st.range(0) != 0);
  // The buffer is sized by llsframemax for one luma plane and its quarter-size chroma, plus 4
  // bytes of slack.
  std::vector<uint8_t> buf(static_cast<std::size_t>(llsframemax(w * h, w * h / 4)) + 4);
  for (auto _ : st) {
    // The writer and the bit count are reset on each iteration, so every pass codes the same frame
    // into the same bytes.
    bitpos bp{buf.data(), 0, 0};
    int64_t bits = 0;
    llsencode(res.data(), samples, bp, bits);
    benchmark::DoNotOptimize(bits);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * samples);
}
// Argument 0 runs the textured frame and 1 the pure noise.
BENCHMARK(llsencode_frame)->Arg(0)->Arg(1);

void llsdecode_frame(benchmark::State& st) {
  const std::vector<int16_t> res = residuals(st.range(0) != 0);
  std::vector<uint8_t> buf(static_cast<std::size_t>(llsframemax(w * h, w * h / 4)) + 4);
  bitpos bp{buf.data(), 0, 0};
  int64_t bits = 0;
  // The frame is coded once, before the timed loop. Only the decode is measured.
  llsencode(res.data(), samples, bp, bits);
  std::vector<int16_t> out(samples);
  for (auto _ : st) {
    // A new source on each iteration starts reading at byte 0 of the coded frame.
    llsmemsrc src(buf.data(), static_cast<int64_t>(buf.size()));
    llsdecode(out.data(), samples, src);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * samples);
}
BENCHMARK(llsdecode_frame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace ostrel
