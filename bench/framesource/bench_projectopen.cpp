// Opening a ".d2v" project through the project decoder library: the library reads the project's
// streams once and judges every GOP's pictures before the first frame. A GOP whose temporal
// references leave a gap before every picture (a stream cut in a GOP of hostile references) must
// cost time in proportion to its pictures: the benchmark fits the growth over GOPs of 10,000 to
// 640,000 pictures (expect "N" or "NlgN", never "N^2"). Beside it, a sound 720x576 stream of 300
// frames made with the ffmpeg program; and one program stream of 1331 GOPs split into 63 to 999
// files, each piece beginning at a sequence header inside a pack (where an elementary stream could
// begin) or one byte after it: the opening looks at the bytes around each file's start, so its
// time grows with the files no faster than the plain split's (fitted over the file count: "N" or
// better, never "N^2"). Last, small streams of 100 frames in 1000 files of equal size, plain and
// with a run of filler near their start (a program stream with 1 MiB of 6-byte padding packets
// after its first pack, a transport stream with 3.5 MB of null packets after its first 32
// packets): the looks that walk back to a pack header, or on to the video's PID, must cost what
// the filler's bytes cost, not a read of a file for each step. And junk between two copies of a
// program stream: 997 KiB of noise (or of zeros) and 8 MiB of zeros, as 997 files of 1 KiB and one
// of 8 MiB, against the same bytes in four files: each small file's start is looked at (for the
// real start of a stream, or an elementary stream begun inside its bytes, up to 8 MiB on), and
// those looks must reuse what the looks at the files before read, so that the split costs little
// more than the four files. And a 720x576 elementary stream whose last 998 bytes are one-byte files
// before a program stream, against its last byte alone as a file (see tinytail).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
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

// The program stream, made once: 4000 frames of 176x144 in GOPs of 4, a sequence header each.
const std::vector<char>& programstream() {
  static const std::vector<char> bytes = [] {
    const std::string vob = folder().file("split.vob");
    const std::string ffmpeg = test::ffmpegpath();
    if (ffmpeg.empty() ||
        test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25",
                   "-frames:v", "4000", "-c:v", "mpeg2video", "-q:v", "5", "-g", "4", "-bf", "2", "-threads", "1", "-f",
                   "vob", vob}) != 0)
      return std::vector<char>();
    std::ifstream in(vob, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// The program stream as `files` pieces, cut at sequence headers spread over it (plus `later`
// bytes), written once per size.
std::string splitproject(int files, int later) {
  const std::vector<char>& d = programstream();
  if (d.empty()) return {};
  std::vector<std::size_t> headers;
  for (std::size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == 0xB3) headers.push_back(i);
  if (static_cast<int>(headers.size()) < files) return {};
  const std::string stem = folder().file("split" + std::to_string(files) + "_" + std::to_string(later) + "_");
  std::vector<std::string> names;
  std::size_t from = 0;
  for (int k = 1; k <= files; ++k) {
    const std::size_t to = k == files ? d.size() : headers[static_cast<std::size_t>(k) * headers.size() / static_cast<std::size_t>(files)] + static_cast<std::size_t>(later);
    names.push_back(stem + std::to_string(k) + ".vob");
    std::ofstream(names.back(), std::ios::binary).write(d.data() + from, static_cast<std::streamsize>(to - from));
    from = to;
  }
  const std::string project = stem + ".d2v";
  test::writed2v(project, names, 16, "25000 (25/1)", "0,0,0,0", 4000);
  return project;
}

void splitatheaders(benchmark::State& st, int later) {
  const int files = static_cast<int>(st.range(0));
  open(st, splitproject(files, later));
  st.SetComplexityN(files);
}
void splitinpacks(benchmark::State& st) { splitatheaders(st, 0); }
void splitplain(benchmark::State& st) { splitatheaders(st, 1); }

// A stream of 100 frames made by the ffmpeg program with the muxer `format`.
std::vector<char> smallstream(const std::string& format) {
  const std::string path = folder().file("small." + format);
  const std::string ffmpeg = test::ffmpegpath();
  if (ffmpeg.empty() ||
      test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25",
                 "-frames:v", "100", "-c:v", "mpeg2video", "-q:v", "4", "-g", "12", "-bf", "2", "-threads", "1", "-f",
                 format, path}) != 0)
    return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// `d` as `files` pieces of equal size and a project over them.
std::string equalpieces(const std::vector<char>& d, int files, const std::string& name) {
  if (d.size() < static_cast<std::size_t>(files)) return {};
  const std::string stem = folder().file(name + std::to_string(files) + "_");
  std::vector<std::string> names;
  for (int k = 0; k < files; ++k) {
    const std::size_t from = d.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(files);
    const std::size_t to = d.size() * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(files);
    names.push_back(stem + std::to_string(k));
    std::ofstream(names.back(), std::ios::binary).write(d.data() + from, static_cast<std::streamsize>(to - from));
  }
  const std::string project = stem + ".d2v";
  test::writed2v(project, names);
  return project;
}

// The program stream with 1 MiB of padding packets of no payload after its first pack.
std::vector<char> paddedps(const std::vector<char>& ps) {
  std::size_t second = 4;
  while (second + 3 < ps.size() && !(ps[second] == 0 && ps[second + 1] == 0 && ps[second + 2] == 1 &&
                                      static_cast<uint8_t>(ps[second + 3]) == 0xBA))
    ++second;
  if (second + 3 >= ps.size()) return {};
  std::vector<char> out(ps.begin(), ps.begin() + static_cast<std::ptrdiff_t>(second));
  for (int k = 0; k < (1 << 20) / 6; ++k) out.insert(out.end(), {0, 0, 1, static_cast<char>(0xBE), 0, 0});
  out.insert(out.end(), ps.begin() + static_cast<std::ptrdiff_t>(second), ps.end());
  return out;
}

// The transport stream with 3.5 MB of null packets after its first 32 packets.
std::vector<char> paddedts(const std::vector<char>& ts) {
  constexpr std::ptrdiff_t head = 32 * 188;
  if (ts.size() < head) return {};
  std::vector<char> out(ts.begin(), ts.begin() + head);
  std::vector<char> null(188, static_cast<char>(0xFF));
  null[0] = 0x47;
  null[1] = 0x1F;
  null[2] = static_cast<char>(0xFF);
  null[3] = 0x10;
  for (int k = 0; k < 3500000 / 188; ++k) out.insert(out.end(), null.begin(), null.end());
  out.insert(out.end(), ts.begin() + head, ts.end());
  return out;
}

// range(0): 0 the plain stream, 1 with its filler.
void filler(benchmark::State& st, const std::string& format) {
  static std::map<std::string, std::string> projects;
  const bool padded = st.range(0) != 0;
  const std::string key = format + (padded ? "p" : "");
  if (!projects.count(key)) {
    const std::vector<char> d = smallstream(format);
    projects[key] = d.empty() ? std::string() : equalpieces(padded ? (format == "vob" ? paddedps(d) : paddedts(d)) : d, 1000, key);
  }
  open(st, projects[key]);
}
void psfiller(benchmark::State& st) { filler(st, "vob"); }

// range(0): 0 noise, 1 zeros; range(1): the junk's files, 2 (the small pieces as one, the 8 MiB of
// zeros) or 998.
void junk(benchmark::State& st) {
  static std::map<std::pair<int64_t, int64_t>, std::string> projects;
  const std::pair<int64_t, int64_t> key{st.range(0), st.range(1)};
  if (!projects.count(key)) {
    const std::vector<char> vob = smallstream("vob");
    std::string project;
    if (!vob.empty()) {
      const bool noise = key.first == 0;
      const int pieces = key.second == 2 ? 1 : static_cast<int>(key.second) - 1;
      const std::string stem = folder().file("junk" + std::to_string(key.first) + "_" + std::to_string(key.second) + "_");
      std::vector<std::string> names;
      auto write = [&](const std::vector<char>& d) {
        names.push_back(stem + std::to_string(names.size()));
        std::ofstream(names.back(), std::ios::binary).write(d.data(), static_cast<std::streamsize>(d.size()));
      };
      write(vob);
      std::mt19937 rng(11);
      std::vector<char> small;
      for (int k = 0; k < 997; ++k) {
        std::vector<char> piece(1024, 0);
        if (noise)
          for (char& c : piece) c = static_cast<char>(rng());
        small.insert(small.end(), piece.begin(), piece.end());
        if (pieces > 1) {
          write(piece);
          small.clear();
        }
      }
      if (!small.empty()) write(small);
      write(std::vector<char>(8 << 20, 0));
      write(vob);
      project = stem + ".d2v";
      test::writed2v(project, names);
    }
    projects[key] = project;
  }
  open(st, projects[key]);
}
void tsfiller(benchmark::State& st) { filler(st, "mpegts"); }

// range(0): the files a 720x576 elementary stream's last bytes are cut into, one byte each, before
// a program stream. Each of them is judged by the decoder's trials of the stream's last picture
// (whole without it, with it, with the bytes up to the next stream's start): those trials are kept
// for the looks at the files after it, so that the many small files cost few more decodes than one.
void tinytail(benchmark::State& st) {
  static std::map<int64_t, std::string> projects;
  const int64_t tiny = st.range(0);
  if (!projects.count(tiny)) {
    const std::string es = folder().file("tinytail.m2v"), ps = folder().file("tinytail.vob"), ffmpeg = test::ffmpegpath();
    auto make = [&ffmpeg](const std::string& path, const char* frames, const char* format) {
      return !ffmpeg.empty() &&
             test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                        "-frames:v", frames, "-c:v", "mpeg2video", "-q:v", "4", "-g", "12", "-bf", "2", "-threads", "1",
                        "-f", format, path}) == 0;
    };
    std::string project;
    if (make(es, "60", "mpeg2video") && make(ps, "24", "vob")) {
      auto readall = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
      };
      const std::vector<char> d = readall(es), vob = readall(ps);
      const std::string stem = folder().file("tinytail" + std::to_string(tiny) + "_");
      std::vector<std::string> names;
      auto write = [&](const char* data, std::size_t n) {
        names.push_back(stem + std::to_string(names.size()));
        std::ofstream(names.back(), std::ios::binary).write(data, static_cast<std::streamsize>(n));
      };
      const std::size_t body = d.size() - static_cast<std::size_t>(tiny);
      write(d.data(), body);
      for (std::size_t k = body; k < d.size(); ++k) write(d.data() + k, 1);
      write(vob.data(), vob.size());
      project = stem + ".d2v";
      test::writed2v(project, names);
    }
    projects[tiny] = project;
  }
  open(st, projects[tiny]);
}

BENCHMARK(hostilegop)->RangeMultiplier(4)->Range(10000, 640000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(soundstream)->Unit(benchmark::kMillisecond);
BENCHMARK(splitinpacks)->Arg(63)->Arg(125)->Arg(250)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(splitplain)->Arg(63)->Arg(125)->Arg(250)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(psfiller)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(tsfiller)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(junk)->ArgsProduct({{0, 1}, {2, 998}})->Unit(benchmark::kMillisecond);
BENCHMARK(tinytail)->Arg(1)->Arg(998)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
