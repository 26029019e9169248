// The bytes the frame source delivers, fingerprinted: every pixel type, every kind of source
// (raw files, lossless and lossy compressed files, cropped H.264, RGB, JPEG-range, packed YUY2,
// ".d2v" projects through the script server and through the project decoder library) and every
// filter, read forwards, backwards and twice over. The checksums were taken from the fetch path as
// it was before it reused frame buffers and handed decoded pictures on without libswscale, so any
// changed byte of any frame shows here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "framesource/servers/script/scriptapi.h"
#include "platform/dynlib.h"
#include "tests/framesource/fixtures.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace deliverycases {

// 88 x 60: neither dimension a multiple of 16 or of 64, so pitches, padding and decoders' coded
// sizes all differ from the picture.
constexpr int W = 88, H = 60, N = 14;

// FNV-1a over everything delivered.
struct checksum {
  uint64_t h = 14695981039346656037ull;
  void add(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  }
};

std::string hex(uint64_t v) {
  char s[20];
  std::snprintf(s, sizeof s, "%016" PRIx64, v);
  return s;
}

// The frames read: every frame in order, then every third backwards, then the last one again.
std::vector<int> readorder(int frames) {
  std::vector<int> order;
  for (int n = 0; n < frames; ++n) order.push_back(n);
  for (int n = frames - 1; n >= 0; n -= 3) order.push_back(n);
  order.push_back(0);
  order.push_back(0);
  return order;
}

class Delivery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    test::writey4m(dir->file("a.y4m"), N, W, H, 420, 25, 1);
    test::writey4m(dir->file("b.y4m"), N, W, H, 422, 25, 1);
    const std::string ffmpeg = test::ffmpegpath();
    if (ffmpeg.empty()) return;
    // One run of ffmpeg makes every file, each with one encoder thread, so that the lossy ones
    // come out the same every time.
    const std::vector<std::vector<std::string>> outputs = {
        {"-c:v", "ffv1", "ffv1.mkv"},
        {"-c:v", "ffv1", "-pix_fmt", "bgra", "bgra.mkv"},
        {"-c:v", "mpeg2video", "-bf", "2", "-g", "6", "-q:v", "4", "mpeg2.mkv"},
        {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-g", "5", "-bf", "2", "h264.mkv"},
        {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "3", "mjpeg.avi"},
        {"-c:v", "rawvideo", "-pix_fmt", "yuyv422", "yuyv.nut"},
    };
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", dir->file("a.y4m")};
    for (const auto& out : outputs) {
      args.insert(args.end(), {"-threads", "1"});
      args.insert(args.end(), out.begin(), out.end() - 1);
      args.push_back(dir->file(out.back()));
    }
    made = test::run(args) == 0 &&
           test::makempeg2({{dir->file("p420.m2v"), "mpeg2video", 420},
                            {dir->file("p422.m2v"), "mpeg2video", 422}},
                           N, 128, 96);
    test::writed2v(dir->file("p420.d2v"), {dir->file("p420.m2v")});
    test::writed2v(dir->file("p422.d2v"), {dir->file("p422.m2v")});
    test::writed2v(dir->file("clip420.d2v"), {dir->file("p420.m2v")}, 16, "25000 (25/1)",
                   "2,14,4,6");
    test::writed2v(dir->file("clip422.d2v"), {dir->file("p422.m2v")}, 16, "25000 (25/1)",
                   "6,2,3,1");
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!made) GTEST_SKIP() << "the ffmpeg program is needed to make the sources";
    framesrcdir(OSTREL_BIN_DIR);
  }
  void TearDown() override {
    avsfree();
    mpgclose();
    mpgfree();
  }

  // The checksum of a script's frames, each taken the way the encoder takes its format: planar
  // planes, the packed YUY2 bytes, or the RGB32 rows.
  static std::string scriptsum(const std::string& script) {
    const std::string path = dir->file("s.avs");
    std::ofstream(path, std::ios::binary) << script;
    avsfree();
    int memory = -1;
    if (avsinit(memory) != 0) return "no server";
    srcvideo v;
    std::string message;
    if (avsimport(path, v, message) != 0) return "import failed: " + message;
    checksum sum;
    const std::size_t luma = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    for (int n : readorder(v.frames)) {
      if (v.format == 1) {
        std::vector<uint8_t> y(luma), u(luma / 4), w(luma / 4);
        if (avsgetframe(n, v.width, v.width / 2, y.data(), u.data(), w.data(), v.height) != 0)
          return "frame " + std::to_string(n) + " failed";
        sum.add(y);
        sum.add(u);
        sum.add(w);
      } else if (v.format == 2) {
        std::vector<uint8_t> packed(luma * 2);
        if (avsgetpacked(n, static_cast<int>(packed.size()), packed.data()) != 0)
          return "frame " + std::to_string(n) + " failed";
        sum.add(packed);
      } else {
        std::vector<uint8_t> rgb(luma * 4);
        if (avsgetframe(n, v.width * 4, 0, rgb.data(), nullptr, nullptr, v.height) != 0)
          return "frame " + std::to_string(n) + " failed";
        sum.add(rgb);
      }
    }
    return hex(sum.h);
  }

  // The checksum of a project's frames through the project decoder library, in one output form.
  static std::string projectsum(const std::string& project, mpgout out) {
    if (mpgload("DGDecode.dll") != 0) return "no library";
    srcvideo v;
    if (mpgopen(dir->file(project), v) != 0) return "open failed";
    const std::size_t luma = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    const std::size_t chroma = v.format == 2 && out == mpgout422 ? luma / 2 : luma / 4;
    checksum sum;
    for (int n : readorder(v.frames)) {
      std::vector<uint8_t> y(luma), u(chroma), w(chroma);
      mpggetframe(n, y.data(), u.data(), w.data(), out);
      sum.add(y);
      sum.add(u);
      sum.add(w);
    }
    mpgclose();
    mpgfree();
    return hex(sum.h);
  }

  static std::unique_ptr<test::tempdir> dir;
  static bool made;
};
std::unique_ptr<test::tempdir> Delivery::dir;
bool Delivery::made = false;

struct scriptcase {
  const char* script;
  const char* sum;
};

void checkscripts(const std::vector<scriptcase>& cases,
                  const std::function<std::string(const std::string&)>& sumof) {
  for (const scriptcase& c : cases) EXPECT_EQ(sumof(c.script), c.sum) << c.script;
}

// Each source as it comes, in its own pixel type.
TEST_F(Delivery, EverySource) {
  checkscripts(
      {
          {"FFVideoSource(\"a.y4m\")", "a6270a8069f33181"},
          {"FFVideoSource(\"b.y4m\")", "99347d1f4592558d"},
          {"FFVideoSource(\"ffv1.mkv\")", "a6270a8069f33181"},
          {"FFVideoSource(\"bgra.mkv\")", "6c8924213e2b490d"},
          {"FFVideoSource(\"mpeg2.mkv\")", "08be604dc499cb8e"},
          {"FFVideoSource(\"h264.mkv\")", "81552c2e9bbae657"},
          {"FFVideoSource(\"mjpeg.avi\")", "460d4b02afd23aa5"},
          {"FFVideoSource(\"yuyv.nut\")", "f10f47fecbf17e85"},
          {"MPEG2Source(\"p420.d2v\")", "1a89fffe2fd58d35"},
          {"MPEG2Source(\"p422.d2v\")", "499e8b6e27fedf6c"},
          {"MPEG2Source(\"clip420.d2v\")", "76abc90a850db882"},
          {"MPEG2Source(\"clip422.d2v\")", "542d0350cb7ea252"},
          {"BlankClip(length=3, width=88, height=60, color=$3070C0)", "2d75e4c8d2b2ff15"},
          {"BlankClip(length=3, width=88, height=60, color=$3070C0, pixel_type=\"I420\")", "2d75e4c8d2b2ff15"},
          {"BlankClip(length=3, width=88, height=60, color=$3070C0, pixel_type=\"YUY2\")", "bacaa1f2b27ec125"},
          {"BlankClip(length=3, width=88, height=60, color=$3070C0, pixel_type=\"RGB32\")", "a5c8d64775613925"},
          {"ColorBars(length=3, width=88, height=60)", "d6e64afa06a0af85"},
          {"ColorBars(length=3, width=88, height=60, pixel_type=\"YUY2\")", "39f1d0926a000c25"},
          {"ColorBars(length=3, width=88, height=60, pixel_type=\"RGB32\")", "a285a3b4876d6625"},
      },
      scriptsum);
}

// Every filter over a planar source, and the filters that move bytes over the other pixel types
// and over decoded pictures.
TEST_F(Delivery, EveryFilter) {
  checkscripts(
      {
          {"FFVideoSource(\"a.y4m\").Trim(3, 11)", "de14fd403606d3a5"},
          {"FFVideoSource(\"a.y4m\").Crop(6, 4, -10, -2)", "f439e5c09d091b21"},
          {"FFVideoSource(\"a.y4m\").AddBorders(2, 4, 6, 8, $3060A0)", "aa5cd9dd946add41"},
          {"FFVideoSource(\"a.y4m\").PointResize(176, 120)", "06cf25324703d5f5"},
          {"FFVideoSource(\"a.y4m\").BilinearResize(120, 72)", "2e29979932895fd7"},
          {"FFVideoSource(\"a.y4m\").BicubicResize(64, 48)", "03d3557eced25a08"},
          {"FFVideoSource(\"a.y4m\").LanczosResize(40, 30)", "efe18c99c3d9c615"},
          {"FFVideoSource(\"a.y4m\").Spline36Resize(100, 80)", "96e29fc43aaf28e3"},
          {"FFVideoSource(\"a.y4m\").ConvertToI420()", "a6270a8069f33181"},
          {"FFVideoSource(\"a.y4m\").ConvertToYUY2()", "01c0a76061e94e65"},
          {"FFVideoSource(\"a.y4m\").ConvertToRGB32()", "98790c5f64dcc11a"},
          {"FFVideoSource(\"a.y4m\").ConvertToRGB32().ConvertToYV12()", "3c456061f759b28b"},
          {"FFVideoSource(\"a.y4m\").AssumeFPS(50).Trim(2, -5)", "fe4be590333433e9"},
          {"FFVideoSource(\"b.y4m\").Crop(2, 2, -4, -6)", "71a755b327c6482d"},
          {"FFVideoSource(\"b.y4m\").AddBorders(4, 1, 2, 3)", "48fee65db5b4d82d"},
          {"FFVideoSource(\"b.y4m\").ConvertToYV12()", "c2a40aa9b1edbc2d"},
          {"FFVideoSource(\"bgra.mkv\").Crop(3, 5, -7, -1)", "34894a90c5517ec1"},
          {"FFVideoSource(\"bgra.mkv\").AddBorders(1, 2, 3, 4, $102030)", "40ce7a4bac7af719"},
          {"FFVideoSource(\"yuyv.nut\").Crop(4, 2, -2, -2).ConvertToYV12()", "5958eb9a68b2b2ca"},
          {"FFVideoSource(\"ffv1.mkv\").Crop(8, 2, -2, -6)", "8d2ba1227d90f16d"},
          {"FFVideoSource(\"mpeg2.mkv\").AddBorders(0, 2, 8, 0).BilinearResize(64, 64)", "13926287e996c498"},
          {"FFVideoSource(\"h264.mkv\").Trim(4, 9).Crop(2, 2, 0, 0)", "e19af2c686e1bf82"},
          {"MPEG2Source(\"p420.d2v\").Crop(10, 6, -4, -2)", "92dd63e1d3719eda"},
          {"MPEG2Source(\"p422.d2v\").ConvertToYV12()", "4da6522cbf01f822"},
      },
      scriptsum);
}

// Projects through the project decoder library in each output form.
TEST_F(Delivery, ProjectDecoderOutputs) {
  struct {
    const char* project;
    mpgout out;
    const char* sum;
  } cases[] = {
      {"p420.d2v", mpgout420, "1a89fffe2fd58d35"},
      {"clip420.d2v", mpgout420, "76abc90a850db882"},
      {"p422.d2v", mpgout420, "4da6522cbf01f822"},
      {"p422.d2v", mpgout420i, "f3e5c6756ec3bcbb"},
      {"p422.d2v", mpgout422, "21fd712518fda180"},
      {"clip422.d2v", mpgout422, "e456633209020a00"},
      {"clip422.d2v", mpgout420i, "fa10395cab550714"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(projectsum(c.project, c.out), c.sum) << c.project << " output " << c.out;
}

// Opens a script of one line through the frame source; false (with a failure) when it fails.
bool openscript(const std::string& path, const std::string& line, srcvideo& v) {
  std::ofstream(path, std::ios::binary) << line;
  avsfree();
  int memory = -1;
  EXPECT_EQ(avsinit(memory), 0);
  std::string message;
  const int rc = avsimport(path, v, message);
  EXPECT_EQ(rc, 0) << message;
  return rc == 0;
}

// Frame n of a 4:2:0 clip through avsgetframe into planes whose rows are `pad` bytes wider than
// the picture's, all bytes `fill` before: the status, and in `got` the picture without the
// padding.
int fetchpadded(int n, int width, int height, int pad, test::picture& got, uint8_t fill = 0) {
  const int lp = width + pad, cp = width / 2 + pad;
  std::vector<uint8_t> y(static_cast<std::size_t>(lp) * height, fill),
      u(static_cast<std::size_t>(cp) * height / 2, fill), v(u.size(), fill);
  const int rc = avsgetframe(n, lp, cp, y.data(), u.data(), v.data(), height);
  auto unpad = [](const std::vector<uint8_t>& b, int pitch, int row) {
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < b.size(); at += static_cast<std::size_t>(pitch))
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + row);
    return out;
  };
  got.width = width;
  got.height = height;
  got.y = unpad(y, lp, width);
  got.u = unpad(u, cp, width / 2);
  got.v = unpad(v, cp, width / 2);
  return rc;
}

// Planar 4:2:0 Y4M pictures are read from the file straight into the frames, or into the
// caller's planes when they are taken without padding: every pixel of every frame as written, in
// any order, with frame headers of different lengths, and for pictures of more rows than one read
// takes.
TEST_F(Delivery, Y4MPicturesReadInPlace) {
  struct y4mcase {
    const char* name;
    int width, height;
    bool tagged;
  };
  for (const y4mcase& c : {y4mcase{"tagged.y4m", W, H, true}, y4mcase{"tall.y4m", 64, 704, false},
                           y4mcase{"talltagged.y4m", 34, 1100, true}}) {
    SCOPED_TRACE(c.name);
    constexpr int frames = 12;
    test::writey4m(dir->file(c.name), frames, c.width, c.height, 420, 25, 1, c.tagged);
    srcvideo v;
    ASSERT_TRUE(openscript(dir->file("inplace.avs"), "FFVideoSource(\"" + std::string(c.name) + "\")", v));
    ASSERT_EQ(v.frames, frames);
    // Without padding the picture goes straight into the planes; with it, through a frame.
    for (int pad : {0, 6}) {
      SCOPED_TRACE(pad);
      for (int n : readorder(frames)) {
        test::picture got;
        ASSERT_EQ(fetchpadded(n, c.width, c.height, pad, got), 0) << "frame " << n;
        const test::picture want = test::numbered(n, c.width, c.height, 420);
        EXPECT_EQ(got.y, want.y) << "frame " << n;
        EXPECT_EQ(got.u, want.u) << "frame " << n;
        EXPECT_EQ(got.v, want.v) << "frame " << n;
      }
    }
  }
}

// A Y4M file cut short in the middle of a picture after it was opened: the frames before the cut
// are delivered as they were, the cut one and those after it fail with the reader's reason and
// leave the caller's planes as they were, on both ways of reading.
TEST_F(Delivery, Y4MFileCutShortAfterOpeningFailsTheFramesItLost) {
  constexpr int frames = 8, cutframe = 5;
  const std::string name = dir->file("cut.y4m");
  test::writey4m(name, frames, W, H, 420, 25, 1);
  const std::size_t stored = 6 + static_cast<std::size_t>(W) * H * 3 / 2;  // "FRAME\n" and the picture
  const std::size_t size = std::filesystem::file_size(name);
  srcvideo v;
  ASSERT_TRUE(openscript(dir->file("cut.avs"), "FFVideoSource(\"cut.y4m\")", v));
  ASSERT_EQ(v.frames, frames);
  std::filesystem::resize_file(name, size - (frames - cutframe) * stored + 6 + W * H / 2);
  for (int pad : {0, 6}) {
    SCOPED_TRACE(pad);
    for (int n = 0; n < frames; ++n) {
      test::picture got;
      const int rc = fetchpadded(n, W, H, pad, got, 7);
      if (n < cutframe) {
        ASSERT_EQ(rc, 0) << "frame " << n;
        EXPECT_EQ(got.y, test::numbered(n, W, H, 420).y) << "frame " << n;
        EXPECT_EQ(got.v, test::numbered(n, W, H, 420).v) << "frame " << n;
      } else {
        EXPECT_EQ(rc, 6) << "frame " << n;
        EXPECT_EQ(avserror(), "FFVideoSource: the frame at byte " +
                                  std::to_string(size - (frames - n) * stored + 6) + " cannot be read");
        EXPECT_EQ(got.y, std::vector<uint8_t>(got.y.size(), 7)) << "frame " << n;
        EXPECT_EQ(got.u, std::vector<uint8_t>(got.u.size(), 7)) << "frame " << n;
      }
    }
  }
}

// Frames straight from the script server: every plane's rows 64-byte aligned at a pitch that is a
// multiple of 64 wider than the row, for sources decoded into reused buffers as for filtered
// ones; and a frame kept by the caller stays as it was while the server makes later frames in
// reused memory.
TEST_F(Delivery, FramesKeepTheirLayoutAndTheirBytes) {
  dynlib lib;
  ASSERT_TRUE(lib.load(OSTREL_BIN_DIR, "avisynth.dll")) << lib.error();
  auto create = lib.function<createenvfn>("CreateScriptEnvironment");
  ASSERT_NE(create, nullptr);
  std::unique_ptr<IScriptEnvironment> env(create(script_interface));
  ASSERT_NE(env, nullptr);
  for (const char* script : {"FFVideoSource(\"ffv1.mkv\")", "FFVideoSource(\"mpeg2.mkv\")",
                             "FFVideoSource(\"h264.mkv\")", "FFVideoSource(\"bgra.mkv\")",
                             "FFVideoSource(\"a.y4m\")", "MPEG2Source(\"p420.d2v\")",
                             "FFVideoSource(\"a.y4m\").Crop(6, 4, -10, -2)"}) {
    SCOPED_TRACE(script);
    const std::string path = dir->file("direct.avs");
    std::ofstream(path, std::ios::binary) << script;
    const AVSValue arg(path);
    PClip clip = env->Invoke("Import", AVSValue(&arg, 1)).AsClip();
    const int frames = clip->GetVideoInfo().frames;
    auto bytesof = [](const PVideoFrame& f) {
      std::vector<uint8_t> b;
      for (int p = 0; p < 3; ++p)
        for (int r = 0; r < f->GetHeight(p); ++r)
          b.insert(b.end(), f->GetReadPtr(p) + r * f->GetPitch(p),
                   f->GetReadPtr(p) + r * f->GetPitch(p) + f->GetRowSize(p));
      return b;
    };
    std::vector<PVideoFrame> kept;
    std::vector<std::vector<uint8_t>> bytes;
    for (int n = 0; n < frames; ++n) {
      PVideoFrame f = clip->GetFrame(n, env.get());
      for (int p = 0; p < 3 && f->GetPitch(p); ++p) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f->GetReadPtr(p)) % 64, 0u) << n << " " << p;
        EXPECT_EQ(f->GetPitch(p) % 64, 0) << n << " " << p;
        EXPECT_GT(f->GetPitch(p), f->GetRowSize(p)) << n << " " << p;
      }
      if (n % 3 == 0) {
        kept.push_back(f);
        bytes.push_back(bytesof(f));
      }
    }
    // Going back to the start makes the decoders start again, with buffers let go meanwhile.
    for (int n = 0; n < frames; n += 2) clip->GetFrame(n, env.get());
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(bytesof(kept[k]), bytes[k]) << "frame " << 3 * k;
  }
}

}  // namespace deliverycases
}  // namespace
}  // namespace ostrel
