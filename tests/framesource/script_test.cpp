// Scripts through our script frame server, by way of the frame-source interface: every function,
// errors naming their line, planar and YUY2 copies from pitched frames, 1080-line sources in
// 1088-line planes, and a clip that changes size between two imports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "framesource/framesrc.h"
#include "framesource/servers/script/scriptapi.h"
#include "framesource/servers/videoinfo.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

constexpr int W = 64, H = 48, N = 30;

class Script : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    test::writey4m(dir->file("a.y4m"), N, W, H, 420, 25, 1);
    test::writey4m(dir->file("b422.y4m"), 12, W, H, 422, 25, 1);
  }

  // The compressed sources, made only for the test that reads them.
  static bool makecompressed() {
    if (test::ffmpegpath().empty()) return false;
    test::writed2v(dir->file("p.d2v"), {dir->file("p.m2v")});
    return test::makempeg2({{dir->file("p.m2v"), "mpeg2video", 420}}, 40, 128, 96) &&
           test::run({test::ffmpegpath(), "-nostdin", "-loglevel", "error", "-i",
                      dir->file("a.y4m"), "-c:v", "mpeg2video", "-bf", "2", "-g", "9", "-q:v",
                      "2", dir->file("a.mkv")}) == 0 &&
           // The same frames as a raw elementary stream, whose packets carry no times.
           test::run({test::ffmpegpath(), "-nostdin", "-loglevel", "error", "-i",
                      dir->file("a.y4m"), "-c:v", "mpeg2video", "-bf", "2", "-g", "9", "-q:v",
                      "2", "-f", "mpeg2video", dir->file("a.m2v")}) == 0;
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override { framesrcdir(OSTREL_BIN_DIR); }
  void TearDown() override { avsfree(); }

  // Writes the script and imports it; returns avsimport's status.
  int import(const std::string& text, srcvideo& v, std::string& message,
             const std::string& name = "s.avs") {
    const std::string path = dir->file(name);
    std::ofstream(path, std::ios::binary) << text;
    avsfree();
    int memory = -1;
    if (avsinit(memory) != 0) return -1;
    return avsimport(path, v, message);
  }

  srcvideo open(const std::string& text) {
    srcvideo v;
    std::string message;
    EXPECT_EQ(import(text, v, message), 0) << text << "\n" << message;
    return v;
  }

  // Frame n of a planar clip, planes without gaps.
  static test::picture planes(int n, const srcvideo& v) {
    test::picture p;
    p.width = v.width;
    p.height = v.height;
    p.y.assign(static_cast<std::size_t>(v.width) * v.height, 0);
    p.u.assign(p.y.size() / 4, 0);
    p.v.assign(p.y.size() / 4, 0);
    EXPECT_EQ(avsgetframe(n, v.width, v.width / 2, p.y.data(), p.u.data(), p.v.data(), v.height), 0);
    return p;
  }

  static std::unique_ptr<test::tempdir> dir;
};
std::unique_ptr<test::tempdir> Script::dir;

// The server creates its environment for every interface version up to its own and refuses one
// above it (and none below 1); the frame source then tells that the server's own is older.
TEST_F(Script, TheServerTakesTheInterfaceVersionsUpToItsOwn) {
  const std::string own = std::to_string(script_interface);
  const struct {
    int version, status;
    std::string why;
  } cases[] = {
      {0, 2, ""},
      {1, 0, ""},
      {script_warnings_interface, 0, ""},
      {script_interface, 0, ""},
      {script_interface + 1, 2,
       "the library's interface version " + own + " is older than the " + std::to_string(script_interface + 1) + " needed"},
      {script_interface + 9, 2,
       "the library's interface version " + own + " is older than the " + std::to_string(script_interface + 9) + " needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    int memory = -1;
    EXPECT_EQ(avsinit(memory, c.version), c.status);
    EXPECT_EQ(avsrefusal(), c.why);
    EXPECT_EQ(avsfree(), 0);
  }
}

TEST_F(Script, DescriptionsOfEachFunction) {
  struct {
    const char* script;
    int width, height, frames;
    uint32_t num, den;
    int32_t pixeltype;
    int format;
  } cases[] = {
      {"BlankClip()", 640, 480, 240, 25, 1, pixel_yv12, 1},
      {"BlankClip(length=10, width=64, height=48, pixel_type=\"YUY2\", fps=30000, fps_denominator=1001)",
       64, 48, 10, 30000, 1001, pixel_yuy2, 2},
      {"BlankClip(pixel_type=\"i420\", fps=23.976)", 640, 480, 240, 24000, 1001, pixel_i420, 1},
      {"BlankClip(pixel_type=\"RGB32\")", 640, 480, 240, 25, 1, pixel_rgb32, 0},
      {"ColorBars(width=320, height=240)", 320, 240, 240, 30000, 1001, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\")", W, H, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"b422.y4m\")", W, H, 12, 25, 1, pixel_yuy2, 2},
      {"FFVideoSource(\"a.y4m\").Trim(10, 19)", W, H, 10, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").Trim(5, -3)", W, H, 3, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").Trim(5)", W, H, N - 5, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").Crop(16, 8, -16, 0)", 32, 40, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").Crop(0, 0, 32, 24)", 32, 24, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").AddBorders(8, 4, 8, 4)", 80, 56, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").BilinearResize(128, 96)", 128, 96, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").LanczosResize(32, 24)", 32, 24, N, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").ConvertToYUY2()", W, H, N, 25, 1, pixel_yuy2, 2},
      {"FFVideoSource(\"b422.y4m\").ConvertToYV12()", W, H, 12, 25, 1, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").ConvertToI420()", W, H, N, 25, 1, pixel_i420, 1},
      {"FFVideoSource(\"a.y4m\").ConvertToRGB32()", W, H, N, 25, 1, pixel_rgb32, 0},
      {"FFVideoSource(\"a.y4m\").AssumeFPS(30000, 1001)", W, H, N, 30000, 1001, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").AssumeFPS(29.97)", W, H, N, 30000, 1001, pixel_yv12, 1},
      {"FFVideoSource(\"a.y4m\").AssumeFPS(50)", W, H, N, 50, 1, pixel_yv12, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const srcvideo v = open(c.script);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.frames, c.frames);
    EXPECT_EQ(v.ratenum, c.num);
    EXPECT_EQ(v.rateden, c.den);
    EXPECT_EQ(v.pixeltype, c.pixeltype);
    EXPECT_EQ(v.format, c.format);
  }
}

TEST_F(Script, GeneratedPictures) {
  srcvideo v = open("BlankClip(width=64, height=48, color=$FF0000)");
  test::picture p = planes(7, v);
  // Red in limited-range BT.601.
  EXPECT_EQ(p.y[0], 81);
  EXPECT_EQ(p.u[0], 90);
  EXPECT_EQ(p.v[0], 240);
  EXPECT_TRUE(std::all_of(p.y.begin(), p.y.end(), [](uint8_t b) { return b == 81; }));
  v = open("BlankClip(width=64, height=48, color_yuv=$102030)");
  p = planes(0, v);
  EXPECT_EQ(p.y[100], 0x10);
  EXPECT_EQ(p.u[100], 0x20);
  EXPECT_EQ(p.v[100], 0x30);
  v = open("ColorBars(width=140, height=96)");
  p = planes(0, v);
  EXPECT_EQ(p.y[0], 180);                         // 75% white bar
  EXPECT_EQ(p.y[static_cast<std::size_t>(95) * 140], 16);  // black step of the ramp
  EXPECT_EQ(p.y[static_cast<std::size_t>(95) * 140 + 139], 235);
}

// Each frame of a pitched clip lands exactly, at the caller's pitch, with the gaps untouched.
TEST_F(Script, PlanarCopiesFromPitchedFrames) {
  const srcvideo v = open("FFVideoSource(\"a.y4m\")");
  std::vector<int> order(N);
  for (int k = 0; k < N; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int n : order) {
    const test::picture ref = test::numbered(n, W, H, 420);
    const test::picture p = planes(n, v);
    ASSERT_EQ(p.y, ref.y) << n;
    ASSERT_EQ(p.u, ref.u) << n;
    ASSERT_EQ(p.v, ref.v) << n;
  }
  const int lp = W + 24, cp = W / 2 + 12;
  std::vector<uint8_t> y(lp * H, 0xA5), u(cp * H / 2, 0xA5), w(cp * H / 2, 0xA5);
  ASSERT_EQ(avsgetframe(3, lp, cp, y.data(), u.data(), w.data(), H), 0);
  const test::picture ref = test::numbered(3, W, H, 420);
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < lp; ++x)
      ASSERT_EQ(y[r * lp + x], x < W ? ref.y[r * W + x] : 0xA5) << r << " " << x;
  for (int r = 0; r < H / 2; ++r)
    for (int x = 0; x < cp; ++x) {
      ASSERT_EQ(u[r * cp + x], x < W / 2 ? ref.u[r * W / 2 + x] : 0xA5);
      ASSERT_EQ(w[r * cp + x], x < W / 2 ? ref.v[r * W / 2 + x] : 0xA5);
    }
}

// A YUY2 frame's rows are padded to a pitch wider than twice the width; the packed copy takes
// them row by row.
TEST_F(Script, YuyvCopiesRowByRow) {
  const srcvideo v = open("FFVideoSource(\"b422.y4m\")");
  ASSERT_EQ(v.format, 2);
  for (int n : {0, 11, 4, 5}) {
    const test::picture ref = test::numbered(n, W, H, 422);
    std::vector<uint8_t> packed(W * H * 2 + 16, 0xA5);
    ASSERT_EQ(avsgetpacked(n, W * H * 2, packed.data()), 0);
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W / 2; ++x) {
        const uint8_t* q = &packed[(r * W + 2 * x) * 2];
        ASSERT_EQ(q[0], ref.y[r * W + 2 * x]) << n << " " << r << " " << x;
        ASSERT_EQ(q[1], ref.u[r * W / 2 + x]);
        ASSERT_EQ(q[2], ref.y[r * W + 2 * x + 1]);
        ASSERT_EQ(q[3], ref.v[r * W / 2 + x]);
      }
    for (int k = 0; k < 16; ++k) ASSERT_EQ(packed[W * H * 2 + k], 0xA5);
  }
  // A shorter request stops in the middle of a row.
  std::vector<uint8_t> part(W * 3 + 5, 0);
  ASSERT_EQ(avsgetpacked(0, W * 3, part.data()), 0);
  EXPECT_EQ(part[W * 3 - 1], test::numbered(0, W, H, 422).v[W / 2 + (W - 1) / 4]);  // row 1
  EXPECT_EQ(part[W * 3], 0);
}

TEST_F(Script, FiltersMoveThePicture) {
  srcvideo v = open("FFVideoSource(\"a.y4m\").Trim(10, 19)");
  for (int n : {0, 9, 4}) EXPECT_EQ(planes(n, v).y, test::numbered(10 + n, W, H, 420).y);
  v = open("FFVideoSource(\"a.y4m\").Crop(16, 8, -16, 0)");
  test::picture p = planes(2, v), ref = test::numbered(2, W, H, 420);
  for (int r = 0; r < v.height; ++r)
    for (int x = 0; x < v.width; ++x) ASSERT_EQ(p.y[r * v.width + x], ref.y[(r + 8) * W + x + 16]);
  for (int r = 0; r < v.height / 2; ++r)
    for (int x = 0; x < v.width / 2; ++x)
      ASSERT_EQ(p.u[r * v.width / 2 + x], ref.u[(r + 4) * W / 2 + x + 8]);
  v = open("FFVideoSource(\"a.y4m\").AddBorders(8, 4, 8, 4, $FFFFFF)");
  p = planes(2, v);
  EXPECT_EQ(p.y[0], 235);
  EXPECT_EQ(p.y[static_cast<std::size_t>(v.width) * v.height - 1], 235);
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) ASSERT_EQ(p.y[(r + 4) * v.width + x + 8], ref.y[r * W + x]);
  v = open("FFVideoSource(\"a.y4m\").PointResize(128, 96)");
  p = planes(21, v);
  EXPECT_EQ(test::numberof(p.y.data(), v.width, v.width, v.height), 21);
  EXPECT_EQ(p.y[(2 * 10) * 128 + 2 * 7], test::numbered(21, W, H, 420).y[10 * W + 7]);
  v = open("FFVideoSource(\"a.y4m\").ConvertToYUY2().ConvertToYV12()");
  EXPECT_EQ(test::numberof(planes(17, v).y.data(), W, W, H), 17);
}

TEST_F(Script, FileSourcesInShuffledOrder) {
  if (!makecompressed()) GTEST_SKIP() << "the ffmpeg program is needed";
  for (const char* script :
       {"FFVideoSource(\"a.mkv\")", "FFVideoSource(\"a.m2v\")", "MPEG2Source(\"p.d2v\")"}) {
    SCOPED_TRACE(script);
    const srcvideo v = open(script);
    ASSERT_GT(v.frames, 20);
    if (std::string(script).find("a.") != std::string::npos) {
      EXPECT_EQ(v.frames, N);
    }
    std::vector<int> order(static_cast<std::size_t>(v.frames));
    for (int k = 0; k < v.frames; ++k) order[static_cast<std::size_t>(k)] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    for (int n : order) ASSERT_EQ(test::numberof(planes(n, v).y.data(), v.width, v.width, v.height), n);
  }
}

TEST_F(Script, LanguageFeatures) {
  const srcvideo v = open(
      "# comment line\r\n"
      "src = FFVideoSource(\"a.y4m\")   # trailing comment\n"
      "\n"
      "half = 64 / 2\n"
      "src.Trim(2, 0)\n"
      "Crop(0, 0, half - 8 * 2 + 16, 0)\n"
      "AddBorders(left=16, top=0, right=16, bottom=0)\n"
      "other = BlankClip()   # an assignment leaves last alone\n");
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.frames, N - 2);
  const test::picture p = planes(0, v), ref = test::numbered(2, W, H, 420);
  EXPECT_EQ(p.y[16], ref.y[0]);
  EXPECT_EQ(p.y[0], 16);
  const srcvideo r = open("a = BlankClip(width=32, height=32)\nBlankClip()\nreturn a\nFoo()\n");
  EXPECT_EQ(r.width, 32);
}

TEST_F(Script, ErrorsNameTheLine) {
  struct {
    const char* script;
    int line;
    const char* fragment;
  } cases[] = {
      {"BlankClip()\nFoo()", 2, "there is no function named \"Foo\""},
      {"x = \"abc", 1, "no closing quote"},
      {"BlankClip(width=\"wide\")", 1, "\"width\" must be an integer"},
      {"BlankClip()\n\n# note\nTrim(300, 400)", 4, "Trim: the range"},
      {"\nFFVideoSource(\"nosuch.mkv\")", 2, "FFVideoSource: cannot open"},
      {"y = x", 1, "no variable or function named \"x\""},
      {"Crop(0, 0, 8, 8)", 1, "Crop needs a clip"},
      {"BlankClip(width=63)", 1, "width must be even"},
      {"BlankClip(length=1, length=2)", 1, "given twice"},
      {"BlankClip() BlankClip()", 1, "unexpected"},
      {"MPEG2Source(\"nosuch.d2v\")", 1, "MPEG2Source: cannot read the project"},
      {"a = 1\n42", 2, "must give a clip"},
      {"Import(\"other.avs\")", 1, "no function named \"Import\""},
      {"BlankClip(pixel_type=\"YV16\")", 1, "unknown pixel type"},
      {"BlankClip().Crop(0, 0, 700, 0)", 1, "outside the picture"},
      {"x = 1 / 0", 1, "division by zero"},
      {"BlankClip() ; x", 1, "unexpected character ';'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    srcvideo v;
    std::string message;
    ASSERT_EQ(import(c.script, v, message), 3);
    EXPECT_EQ(message.rfind("Script error: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    EXPECT_NE(message.find("(s.avs, line " + std::to_string(c.line) + ")"), std::string::npos)
        << message;
  }
}

// A script that cannot be read for the limit of open files: the server names the script, what
// reading it needs, what the program holds beside it and the limit. The server is loaded first,
// then the program holds the last descriptor, as one whose other files took it between the two
// would. In a child process, whose limit is lowered for good.
TEST_F(Script, AScriptTheLimitOfOpenFilesKeepsUnreadSaysSoWithTheNumbers) {
  const std::string path = dir->file("limit.avs");
  std::ofstream(path, std::ios::binary) << "BlankClip()";
  avsfree();
  const std::string said = underfilelimit(leavefree{1}, [&](rlim_t limit) {
    int memory = -1;
    if (avsinit(memory) != 0) return std::string("no server");
    if (::open("/", O_PATH | O_CLOEXEC) < 0) return std::string("no last descriptor");
    srcvideo v;
    std::string message;
    const int st = avsimport(path, v, message);
    return std::to_string(limit) + " " + std::to_string(st) + " " + message;
  });
  std::size_t end = 0;
  const rlim_t limit = std::stoul(said, &end);
  EXPECT_EQ(said.substr(end + 1), "3 Import: cannot read the script \"" + path +
                                      "\": Too many open files (reading it needs one open file beside the " +
                                      std::to_string(limit) + " the program holds open, over the limit of open files, " +
                                      std::to_string(limit) + ")");
}

// Extreme values and nesting that once wrapped sums, overflowed the stack or grew without bound:
// each is refused with a script error naming the line, and nothing is read outside a frame.
TEST_F(Script, ExtremeValuesAreRefused) {
  const std::string deep(20000, '(');
  const std::string minus(40000, '-');
  const struct {
    std::string script;
    const char* fragment;
  } cases[] = {
      {"BlankClip(width=720, height=96)\nCrop(2147483000, 0, 720, 96)", "outside the picture"},
      {"BlankClip(width=720, height=96)\nCrop(-2147483000, 0, -8, 96)", "outside the picture"},
      {"BlankClip(width=720, height=96)\nCrop(8, 2147483000, 0, 2147483640)", "outside the picture"},
      {"BlankClip(length=100)\nTrim(-2147483647, 0)", "Trim: the range"},
      {"BlankClip(length=100)\nTrim(2147483647, 0)", "Trim: the range"},
      {"BlankClip()\nAddBorders(2000000000, 0, 2000000000, 0)", "too large"},
      {"BlankClip()\nAddBorders(0, 2147483646, 0, 2)", "too large"},
      {"x = " + deep + "1", "nest deeper"},
      {"x = " + minus + "1", "nest deeper"},
      {"BlankClip(length=" + deep + "1)", "nest deeper"},
      {"a = \"xxxxxxxxxxxxxxxx\"\n" + [] {
         std::string s;
         for (int k = 0; k < 40; ++k) s += "a = a + a\n";
         return s;
       }(),
       "longer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 60));
    srcvideo v;
    std::string message;
    ASSERT_EQ(import(c.script, v, message), 3);
    EXPECT_EQ(message.rfind("Script error: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    EXPECT_NE(message.find("(s.avs, line "), std::string::npos) << message;
  }
  // A frame count beyond the clip from a first frame inside it is cut at the clip's end.
  EXPECT_EQ(open("BlankClip(length=100)\nTrim(50, -2147483647)").frames, 50);
  // A clip of the largest frame count is described, not made frame by frame.
  const srcvideo v = open("BlankClip(length=2147483647, width=64, height=64)");
  EXPECT_EQ(v.frames, 2147483647);
}

// Scripts and sources that are no regular files (a pipe without a writer, an endless device) are
// refused at once with the reason, never waited on or read without end.
TEST_F(Script, SpecialFilesAreRefused) {
  const std::string fifo = dir->file("pipe");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir->file("zero.avs");
  ::unlink(zero.c_str());
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const struct {
    std::string script;  // the script file, or a script naming the file
    bool asscript;
    const char* fragment;
  } cases[] = {
      {fifo, true, "not a regular file"},
      {zero, true, "not a regular file"},
      {dir->file(""), true, "a folder"},
      {"FFVideoSource(\"" + fifo + "\")", false, "not a regular file"},
      {"FFVideoSource(\"/dev/zero\")", false, "not a regular file"},
      {"MPEG2Source(\"" + fifo + "\")", false, "not a regular file"},
      {"MPEG2Source(\"/dev/urandom\")", false, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    srcvideo v;
    std::string message;
    if (c.asscript) {
      avsfree();
      int memory = -1;
      ASSERT_EQ(avsinit(memory), 0);
      EXPECT_EQ(avsimport(c.script, v, message), 3);
    } else {
      EXPECT_EQ(import(c.script, v, message), 3);
    }
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
  }
}

// A YUV4MPEG2 file whose frames cannot all be read (a damaged "FRAME", bytes inserted between two
// pictures or inside one, bytes lost from a picture, a picture cut short, bytes after the last
// picture; pictures read in place and through the decoder) is refused at the opening, naming the
// file, the first frame lost (from 0), the byte where it should begin and what the file's size
// holds: never cut silently to the frames before the damage. An extra header line or bytes lost
// from a picture let the demuxer read one more frame from the wrong bytes before it stops: the
// frame named is the first one whose bytes are wrong, not the one where reading stopped.
TEST_F(Script, DamagedY4MFilesAreRefused) {
  constexpr int frames = 50;
  // The bytes of a stored 4:2:0 frame: "FRAME", its line end and the picture.
  constexpr int stored420 = 6 + W * H * 3 / 2;
  enum damage { header, inserted, extraline, lostbytes, cut, trailing, whole };
  const struct {
    const char* name;
    int chroma;
    bool tagged;        // frame headers with a tag ("FRAME Xn=7")
    damage how;
    int where;          // the frame whose place the damage is put at
    int at;             // the frame named as the first lost; -1 for stray bytes after the last
    const char* state;  // what is wrong there
    int secondof;       // the frame whose own header the message names as a second one there ...
    int secondshift;    // ... moved by this many bytes (-1 in secondof: none)
    int held;           // whole frames the file's size holds (-1: not checked)
    int left;           // and the bytes left over
  } cases[] = {
      {"frame 30's header replaced", 420, false, header, 30, 30, "has no \"FRAME\" header", -1, 0, frames, 0},
      {"no frame header at all", 420, false, header, 0, 0, "has no \"FRAME\" header", -1, 0, frames, 0},
      {"777 bytes after frame 40", 420, false, inserted, 41, 41, "has no \"FRAME\" header", -1, 0, frames, 777},
      {"the last picture cut short", 420, false, cut, 49, 49, "is cut short", -1, 0, frames - 1, 106},
      {"a line end after the last frame", 420, false, trailing, 50, -1, "", -1, 0, frames, 1},
      {"an extra \"FRAME\" line after frame 40", 420, false, extraline, 41, 41, "has a second \"FRAME\" header",
       41, 6, frames, 6},
      {"an extra \"FRAME\" line before the first frame", 420, false, extraline, 0, 0,
       "has a second \"FRAME\" header", 0, 6, frames, 6},
      {"an extra \"FRAME\" line before the last frame", 420, false, extraline, 49, 49,
       "has a second \"FRAME\" header", 49, 6, frames, 6},
      {"6 bytes lost from frame 40's picture", 420, false, lostbytes, 40, 40, "has a second \"FRAME\" header", 41,
       -6, frames - 1, stored420 - 6},
      {"tagged headers, an extra \"FRAME\" line after frame 40", 420, true, extraline, 41, 41,
       "has a second \"FRAME\" header", 41, 6, -1, 0},
      {"tagged headers, 6 bytes lost from frame 40's picture", 420, true, lostbytes, 40, 40,
       "has a second \"FRAME\" header", 41, -6, -1, 0},
      {"4:2:2, frame 30's header replaced", 422, false, header, 30, 30, "has no \"FRAME\" header", -1, 0, frames, 0},
      {"4:2:2, 777 bytes after frame 40", 422, false, inserted, 41, 41, "has no \"FRAME\" header", -1, 0, frames,
       777},
      {"4:2:2, an extra \"FRAME\" line after frame 40", 422, false, extraline, 41, 41,
       "has a second \"FRAME\" header", 41, 6, frames, 6},
      {"4:2:2, a line end after the last frame", 422, false, trailing, 50, -1, "", -1, 0, frames, 1},
      {"whole", 420, false, whole, 0, 0, "", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir->file("damaged.y4m");
    test::writey4m(name, frames, W, H, c.chroma, 25, 1, c.tagged);
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // Where each frame's header begins, and the file's end.
    const std::size_t picture = static_cast<std::size_t>(W) * H * (c.chroma == 422 ? 4 : 3) / 2;
    std::vector<std::size_t> place{bytes.find('\n') + 1};
    for (int n = 0; n < frames; ++n) place.push_back(bytes.find('\n', place.back()) + 1 + picture);
    ASSERT_EQ(place.back(), bytes.size());
    ASSERT_EQ(place[1] - place[0], c.tagged ? picture + 11 : picture + 6);
    const std::size_t p = place[static_cast<std::size_t>(c.where)];
    if (c.how == header) bytes.replace(p, 5, "FRAMX");
    if (c.how == inserted) bytes.insert(p, std::string(777, 'x'));
    if (c.how == extraline) bytes.insert(p, "FRAME\n");
    if (c.how == lostbytes) bytes.erase(place[static_cast<std::size_t>(c.where) + 1] - 6, 6);
    if (c.how == cut) bytes.resize(p + 6 + 100);
    if (c.how == trailing) bytes += '\n';
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    srcvideo v;
    std::string message;
    const int rc = import("FFVideoSource(\"damaged.y4m\")", v, message);
    if (c.how == whole) {
      EXPECT_EQ(rc, 0) << message;
      EXPECT_EQ(v.frames, frames);
      continue;
    }
    EXPECT_EQ(rc, 3);
    std::string want = "FFVideoSource: \"" + name + "\" is damaged: ";
    if (c.at < 0) {
      want += "1 stray byte at byte " + std::to_string(p) + " after frame " + std::to_string(frames - 1);
    } else {
      want += "frame " + std::to_string(c.at) + " at byte " + std::to_string(place[static_cast<std::size_t>(c.at)]) +
              " " + c.state;
      if (c.secondof >= 0)
        want += " at byte " + std::to_string(place[static_cast<std::size_t>(c.secondof)] + c.secondshift);
    }
    if (c.held >= 0) {
      want += " (the file's size holds " + std::to_string(c.held) + " frames";
      if (c.left) want += " and " + std::to_string(c.left) + (c.left == 1 ? " byte)" : " bytes)");
      else want += ")";
    } else {
      want += " (the file's size holds ";
    }
    EXPECT_NE(message.find(want), std::string::npos) << message << "\nwanted: " << want;
  }
}

TEST_F(Script, ResultsWithoutVideo) {
  srcvideo v;
  std::string message;
  EXPECT_EQ(import("return 42", v, message), 4);
  EXPECT_EQ(import("# nothing\n", v, message), 4);
  EXPECT_EQ(import("a = BlankClip()", v, message), 4);
  avsfree();
  int memory = 100;
  ASSERT_EQ(avsinit(memory), 0);
  EXPECT_EQ(memory, 100);
  EXPECT_EQ(avsimport(dir->file("absent.avs"), v, message), 3);
  EXPECT_NE(message.find("cannot read the script"), std::string::npos);
}

// A playlist or concatenation list names other files; the source opens nothing but the file the
// script names, so these do not open.
TEST_F(Script, SourcesOpenOnlyTheNamedFile) {
  std::ofstream(dir->file("list.ffconcat")) << "ffconcat version 1.0\nfile a.y4m\n";
  std::ofstream(dir->file("list.m3u8")) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.y4m\n#EXT-X-ENDLIST\n";
  for (const char* script : {"FFVideoSource(\"list.ffconcat\")", "FFVideoSource(\"list.m3u8\")",
                             "FFVideoSource(\"concat:a.y4m|a.y4m\")"}) {
    SCOPED_TRACE(script);
    srcvideo v;
    std::string message;
    EXPECT_EQ(import(script, v, message), 3);
    EXPECT_NE(message.find("FFVideoSource"), std::string::npos) << message;
  }
}

// A 1080-line source read into 1088-line planes leaves the 8 lines below as they were.
TEST_F(Script, TallSourcesLeaveTheCodedLinesBelow) {
  const int w = 1920, h = 1080, coded = 1088;
  srcvideo v = open("BlankClip(width=1920, height=1080, color=$FFFFFF)");
  std::vector<uint8_t> y(w * coded, 0x5A), u(w / 2 * coded / 2, 0x5A), vv(w / 2 * coded / 2, 0x5A);
  ASSERT_EQ(avsgetframe(0, w, w / 2, y.data(), u.data(), vv.data(), coded), 0);
  EXPECT_EQ(y[w * h - 1], 235);
  EXPECT_TRUE(std::all_of(y.begin() + w * h, y.end(), [](uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(u[w / 2 * h / 2 - 1], 128);
  EXPECT_TRUE(std::all_of(u.begin() + w / 2 * h / 2, u.end(), [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(std::all_of(vv.begin() + w / 2 * h / 2, vv.end(), [](uint8_t b) { return b == 0x5A; }));
  v = open("BlankClip(width=1920, height=1080, color=$FFFFFF, pixel_type=\"YUY2\")");
  std::vector<uint8_t> packed(w * coded * 2, 0x5A);
  ASSERT_EQ(avsgetpacked(0, w * coded * 2, packed.data()), 0);
  EXPECT_EQ(packed[w * h * 2 - 2], 235);
  EXPECT_TRUE(std::all_of(packed.begin() + w * h * 2, packed.end(), [](uint8_t b) { return b == 0x5A; }));
}

// The one-pass variable-bitrate mode frees and imports the script again; if the script now
// gives a larger clip, the copies still stay inside the caller's planes.
TEST_F(Script, ClipGrowsBetweenImports) {
  srcvideo v = open("FFVideoSource(\"a.y4m\")");
  std::vector<uint8_t> y(W * H), u(W * H / 4), w(W * H / 4);
  ASSERT_EQ(avsgetframe(4, W, W / 2, y.data(), u.data(), w.data(), H), 0);
  v = open("FFVideoSource(\"a.y4m\").PointResize(256, 192)");
  ASSERT_EQ(v.width, 256);
  ASSERT_EQ(avsgetframe(4, W, W / 2, y.data(), u.data(), w.data(), H), 0);
  const test::picture ref = test::numbered(4, W, H, 420);
  EXPECT_EQ(y[0], ref.y[0]);  // the top-left corner of the larger picture
  v = open("FFVideoSource(\"a.y4m\").PointResize(256, 192).ConvertToYUY2()");
  std::vector<uint8_t> packed(W * H * 2);
  ASSERT_EQ(avsgetpacked(4, W * H * 2, packed.data()), 0);
  EXPECT_EQ(packed[0], ref.y[0]);
}

}  // namespace
}  // namespace ostrel
