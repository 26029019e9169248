// Opening a ".d2v" project through the project decoder library: the library reads the project's
// streams once and judges every GOP's pictures before the first frame. A GOP whose temporal
// references leave a gap before every picture (a stream cut in a GOP of hostile references) must
// cost time in proportion to its pictures: the benchmark fits the growth over GOPs of 10,000 to
// 640,000 pictures (expect "N" or "NlgN", never "N^2"). Beside it, a sound 720x576 stream of 300
// frames made with the ffmpeg program.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "tests/framesource/fixtures.h"

namespace ostrel {
namespace {

test::tempdir& folder() {
  static test::tempdir dir;
  return dir;
}

// An elementary stream of one GOP: a sequence header and extension of a 16x16 picture, a GOP
// header, an I picture and then P pictures whose temporal references rise by 2 (modulo 1024),
// each with its coding extension and one slice of a few bytes. Nothing is decoded at the opening.
std::string hostile(int pictures) {
  const std::string path = folder().file("hostile" + std::to_string(pictures) + ".m2v");
  std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x01, 0x00, 0x10, 0x13, 0xFF, 0xFF, 0xE0, 0x18,  // 16x16, 25 Hz
                            0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,             // MP@ML 4:2:0
                            0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};                        // GOP header
  for (int k = 0; k < pictures; ++k) {
    const int tref = (2 * k) & 1023;
    const int type = k == 0 ? 1 : 2;
    s.insert(s.end(), {0, 0, 1, 0x00, static_cast<uint8_t>(tref >> 2),
                       static_cast<uint8_t>((tref & 3) << 6 | type << 3 | 7), 0xFF, 0xF8, 0x00});
    s.insert(s.end(), {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x80});  // frame picture
    s.insert(s.end(), {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()),
                                              static_cast<std::streamsize>(s.size()));
  const std::string project = path + ".d2v";
  test::writed2v(project, {path}, 16, "25000 (25/1)", "0,0,0,0", pictures);
  return project;
}

void open(benchmark::State& st, const std::string& project) {
  framesrcdir(OSTREL_BIN_DIR);
  if (project.empty() || mpgload("DGDecode.dll") != 0) {
    st.SkipWithError("no project or no library");
    return;
  }
  for (auto _ : st) {
    srcvideo v;
    if (mpgopen(project, v) != 0) {
      st.SkipWithError(("cannot open: " + mpgerror()).c_str());
      break;
    }
    benchmark::DoNotOptimize(v.frames);
    mpgclose();
  }
  mpgfree();
}

void hostilegop(benchmark::State& st) {
  const int pictures = static_cast<int>(st.range(0));
  open(st, hostile(pictures));
  st.SetComplexityN(pictures);
  st.SetItemsProcessed(st.iterations() * pictures);
}

void soundstream(benchmark::State& st) {
  static const std::string project = [] {
    const std::string m2v = folder().file("pal.m2v"), d2v = folder().file("pal.d2v");
    const std::string ffmpeg = test::ffmpegpath();
    if (ffmpeg.empty() ||
        test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=720x576:rate=25", "-frames:v", "300", "-c:v", "mpeg2video", "-q:v", "3", "-g",
                   "15", "-bf", "2", "-f", "mpeg2video", m2v}) != 0)
      return std::string();
    test::writed2v(d2v, {m2v});
    return d2v;
  }();
  open(st, project);
  st.SetItemsProcessed(st.iterations() * 300);
}

BENCHMARK(hostilegop)->RangeMultiplier(4)->Range(10000, 640000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(soundstream)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
