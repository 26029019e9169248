// ".d2v" projects through our project decoder library, with MPEG-2 streams made by ffmpeg: every
// frame fetched in shuffled order is the right one and equals the reference decoder's picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>

#include "framesource/framesrc.h"
#include "framesource/servers/d2v/containers.h"
#include "framesource/servers/videoinfo.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace projectcases {

constexpr int W = 128, H = 96, N = 50;

// The streams are made when a test first asks for them, and kept for the tests of this file.
class Project : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    for (const char* name : {"es420.m2v", "ps420.mpg", "ts420.ts", "es422.m2v"}) made[name] = dir->file(name);
    made_ok = test::makempeg2({{made["es420.m2v"], "mpeg2video", 420},
                               {made["ps420.mpg"], "vob", 420},
                               {made["ts420.ts"], "mpegts", 420},
                               {made["es422.m2v"], "mpeg2video", 422}},
                              N, W, H);
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!made_ok) GTEST_SKIP() << "the ffmpeg program is needed to make the streams";
    framesrcdir(OSTREL_BIN_DIR);
  }

  static std::string stream(const std::string& name) { return made[name]; }
  void TearDown() override {
    mpgclose();
    mpgfree();
  }

  static std::string project(const std::string& name, const std::vector<std::string>& files,
                             const std::string& clipping = "0,0,0,0") {
    const std::string path = dir->file(name);
    test::writed2v(path, files, 16, "25000 (25/1)", clipping);
    return path;
  }

  // The 4:2:0 elementary stream cut into `count` files of about one size, "many0.m2v" up, in order.
  static std::vector<std::string> pieces(std::size_t count) {
    std::ifstream in(stream("es420.m2v"), std::ios::binary);
    const std::vector<char> d{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> files;
    for (std::size_t k = 0; k < count; ++k) {
      files.push_back(dir->file("many" + std::to_string(k) + ".m2v"));
      const std::size_t from = d.size() * k / count, to = d.size() * (k + 1) / count;
      std::ofstream(files.back(), std::ios::binary).write(d.data() + from, static_cast<std::streamsize>(to - from));
    }
    return files;
  }

  static std::unique_ptr<test::tempdir> dir;
  static std::map<std::string, std::string> made;
  static bool made_ok;
};
bool Project::made_ok = false;
std::unique_ptr<test::tempdir> Project::dir;
std::map<std::string, std::string> Project::made;

std::vector<int> shuffled(int count, unsigned seed) {
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// GOP headers of an elementary stream whose closed_gop flag is clear.
int opengops(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  int open = 0;
  for (std::size_t i = 0; i + 8 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB8 && !(d[i + 7] & 0x40)) ++open;
  return open;
}

std::vector<char> readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writebytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offsets of the sequence headers of an elementary stream.
std::vector<std::size_t> seqheaders(const std::vector<char>& d) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == 0xB3) at.push_back(i);
  return at;
}

// Offset of the picture start code with temporal reference `tref` in the `gop`-th GOP (from 1) of
// an elementary stream; 0 when there is none.
std::size_t pictureat(const std::vector<char>& d, int gop, int tref) {
  int gops = 0;
  for (std::size_t i = 0; i + 5 < d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t code = static_cast<uint8_t>(d[i + 3]);
    if (code == 0xB8) ++gops;
    const int t = (static_cast<uint8_t>(d[i + 4]) << 2) | (static_cast<uint8_t>(d[i + 5]) >> 6);
    if (code == 0x00 && gops == gop && t == tref) return i;
  }
  return 0;
}

// Frame n fetched into planes that first hold a marker: -1 when the status says the frame's sound
// picture did not come (a damaged frame's picture came, with the reason, or nothing came, and
// nothing did), else the number the picture carries, which must be the frame of that number of
// `ref` to the byte.
int fetchchecked(int n, const std::vector<test::picture>& ref) {
  std::vector<uint8_t> y(W * H, 0x5A), u(W * H / 4), v(W * H / 4);
  const int st = mpggetframe(n, y.data(), u.data(), v.data());
  const bool untouched = std::all_of(y.begin(), y.end(), [](uint8_t b) { return b == 0x5A; });
  EXPECT_TRUE(st == 0 || st == 5 || st == 6) << "frame " << n << " status " << st;
  EXPECT_EQ(st == 6, untouched) << "frame " << n << " status " << st;
  EXPECT_EQ(st == 0, mpgerror().empty()) << "frame " << n << " status " << st << ": " << mpgerror();
  if (st != 0) return -1;
  const int got = test::numberof(y.data(), W, W, H);
  if (got < 0 || got >= static_cast<int>(ref.size())) {
    ADD_FAILURE() << "frame " << n << " carries no number of the stream (" << got << ")";
    return -2;
  }
  const test::picture& r = ref[static_cast<std::size_t>(got)];
  EXPECT_TRUE(y == r.y && u == r.u && v == r.v)
      << "frame " << n << " (number " << got << ") is not the stream's picture";
  return got;
}

TEST_F(Project, EveryFrameInShuffledOrderFromEachContainer) {
  ASSERT_GE(opengops(stream("es420.m2v")), 3);  // the fixture has open GOPs with leading B pictures
  for (const char* name : {"es420.m2v", "ps420.mpg", "ts420.ts"}) {
    SCOPED_TRACE(name);
    const std::vector<test::picture> ref = test::decodeall(stream(name));
    ASSERT_EQ(static_cast<int>(ref.size()), N);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project(std::string(name) + ".d2v", {stream(name)}), v), 0);
    EXPECT_EQ(v.width, W);
    EXPECT_EQ(v.height, H);
    EXPECT_EQ(v.frames, N);
    EXPECT_EQ(v.ratenum, 25u);
    EXPECT_EQ(v.rateden, 1u);
    EXPECT_EQ(v.pixeltype, pixel_yv12);
    EXPECT_EQ(v.format, 1);
    std::vector<uint8_t> y(W * H), u(W * H / 4), w(W * H / 4);
    for (int n : shuffled(N, 7)) {
      mpggetframe(n, y.data(), u.data(), w.data());
      ASSERT_EQ(test::numberof(y.data(), W, W, H), n);
      ASSERT_EQ(y, ref[static_cast<std::size_t>(n)].y) << "frame " << n;
      ASSERT_EQ(u, ref[static_cast<std::size_t>(n)].u) << "frame " << n;
      ASSERT_EQ(w, ref[static_cast<std::size_t>(n)].v) << "frame " << n;
    }
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

TEST_F(Project, FramesInOrderAndBackwards) {
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project("order.d2v", {stream("ps420.mpg")}), v), 0);
  std::vector<uint8_t> y(W * H), u(W * H / 4), w(W * H / 4);
  for (int n = 0; n < N; ++n) {
    mpggetframe(n, y.data(), u.data(), w.data());
    ASSERT_EQ(test::numberof(y.data(), W, W, H), n);
  }
  for (int n = N - 1; n >= 0; --n) {
    mpggetframe(n, y.data(), u.data(), w.data());
    ASSERT_EQ(test::numberof(y.data(), W, W, H), n);
  }
}

// The stream cut in two in the middle of a picture, listed as two files.
TEST_F(Project, AStreamSplitAcrossFiles) {
  std::ifstream in(stream("es420.m2v"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::size_t cut = bytes.size() * 2 / 5 + 7;
  const std::string a = dir->file("part1.m2v"), b = dir->file("part2.m2v");
  std::ofstream(a, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
  std::ofstream(b, std::ios::binary)
      .write(bytes.data() + cut, static_cast<std::streamsize>(bytes.size() - cut));
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project("split.d2v", {a, b}), v), 0);
  EXPECT_EQ(v.frames, N);
  std::vector<uint8_t> y(W * H), u(W * H / 4), w(W * H / 4);
  for (int n : shuffled(N, 3)) {
    mpggetframe(n, y.data(), u.data(), w.data());
    ASSERT_EQ(test::numberof(y.data(), W, W, H), n);
  }
}

// A 4:2:2 project reports YUY2; its chroma is copied as it is for 4:2:2 output and converted
// for 4:2:0 output (lines paired, or fields kept apart), never written past a 4:2:0 plane.
TEST_F(Project, FourTwoTwoProjectForEachOutput) {
  const std::vector<test::picture> ref = test::decodeall(stream("es422.m2v"));
  ASSERT_EQ(static_cast<int>(ref.size()), N);
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project("p422.d2v", {stream("es422.m2v")}), v), 0);
  EXPECT_EQ(v.pixeltype, pixel_yuy2);
  EXPECT_EQ(v.format, 2);
  const int cw = W / 2;
  for (int n : shuffled(N, 11)) {
    const test::picture& r = ref[static_cast<std::size_t>(n)];
    ASSERT_EQ(r.chroma, 422);
    std::vector<uint8_t> y(W * H), u(cw * H), w(cw * H);
    mpggetframe(n, y.data(), u.data(), w.data(), mpgout422);
    ASSERT_EQ(test::numberof(y.data(), W, W, H), n);
    ASSERT_EQ(y, r.y);
    ASSERT_EQ(u, r.u);
    ASSERT_EQ(w, r.v);
    for (mpgout out : {mpgout420, mpgout420i}) {
      std::vector<uint8_t> u4(cw * H / 2), v4(cw * H / 2);
      mpggetframe(n, y.data(), u4.data(), v4.data(), out);
      for (int row = 0; row < H / 2; ++row)
        for (int x = 0; x < cw; ++x) {
          int expect = 0;
          auto at = [&](const std::vector<uint8_t>& p, int line) { return int(p[line * cw + x]); };
          auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
          for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t>& p = k ? r.v : r.u;
            if (out == mpgout420) {
              expect = (at(p, 2 * row) + at(p, 2 * row + 1) + 1) >> 1;
            } else {
              const int g = row / 2 * 4;  // four lines give a top-field and a bottom-field row
              const int near = row % 2 ? at(p, g + 3) : at(p, g);
              const int far = row % 2 ? at(p, g + 1) : at(p, g + 2);
              expect = avg(near, std::max(avg(near, far) - 1, 0));
              EXPECT_EQ(expect, (3 * near + far + 1) >> 2);
            }
            ASSERT_EQ((k ? v4 : u4)[row * cw + x], expect) << "frame " << n << " row " << row;
          }
        }
    }
  }
}

TEST_F(Project, VersionedLibrariesServeTheirOwnVersion) {
  const std::string p16 = project("v16.d2v", {stream("es420.m2v")});
  const std::string p12 = dir->file("v12.d2v");
  test::writed2v(p12, {stream("es420.m2v")}, 12);
  const std::string p14 = dir->file("v14.d2v");
  test::writed2v(p14, {stream("es420.m2v")}, 14);
  struct {
    const char* library;
    const std::string& project;
    int status;
  } cases[] = {
      {"DGDecode/DGDecode16.dll", p16, 0},  {"DGDecode/DGDecode12.dll", p12, 0},
      {"DGDecode/DGDecode12.dll", p16, 131}, {"DGDecode/DGDecode06.dll", p16, 131},
      {"DGDecode.dll", p12, 0},              {"DGDecode.dll", p14, 131},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.project);
    ASSERT_EQ(mpgload(c.library), 0);
    srcvideo v;
    EXPECT_EQ(mpgopen(c.project, v), c.status);
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

TEST_F(Project, BrokenProjectsDoNotOpen) {
  const std::string missing = dir->file("missing.d2v");
  test::writed2v(missing, {dir->file("nosuch.m2v")});
  const std::string notmpeg = dir->file("notmpeg.d2v");
  const std::string text = dir->file("text.m2v");
  std::ofstream(text) << "no video here\n";
  test::writed2v(notmpeg, {text});
  const std::string garbage = dir->file("garbage.d2v");
  std::ofstream(garbage) << "hello\n";
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  for (const std::string& p : {missing, notmpeg, garbage, dir->file("absent.d2v")}) {
    srcvideo v;
    EXPECT_EQ(mpgopen(p, v), 131) << p;
  }
}

// Projects that cannot be opened say why (the library's own export), whatever is wrong: clipping
// values beyond the picture or the int range, special files as the project or as its stream.
TEST_F(Project, RefusalsSayWhy) {
  const std::string fifo = dir->file("project.fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string clipping;
    std::string stream;
    std::string project;  // when set, opened instead of the written project
    const char* fragment;
  } cases[] = {
      {"clipping wraps", "2147483647,2147483647,0,0", stream("es420.m2v"), "", "clipping"},
      {"clipping past the int range", "0,0,99999999999,0", stream("es420.m2v"), "", "clipping"},
      {"clipping eats the picture", "0,0," + std::to_string(H) + ",0", stream("es420.m2v"), "",
       "clipping does not fit"},
      {"negative clipping", "-2,0,0,0", stream("es420.m2v"), "", "clipping"},
      {"stream is a pipe", "0,0,0,0", fifo, "", "not a regular file"},
      {"stream is a device", "0,0,0,0", "/dev/zero", "", "not a regular file"},
      {"project is a pipe", "0,0,0,0", stream("es420.m2v"), fifo, "not a regular file"},
      {"project is a device", "0,0,0,0", stream("es420.m2v"), "/dev/zero", "not a regular file"},
      {"no project", "0,0,0,0", stream("es420.m2v"), dir->file("absent.d2v"), "No such file"},
  };
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = dir->file("refused.d2v");
    test::writed2v(p, {c.stream}, 16, "25000 (25/1)", c.clipping);
    srcvideo v;
    EXPECT_EQ(mpgopen(c.project.empty() ? p : c.project, v), 131);
    EXPECT_NE(mpgerror().find(c.fragment), std::string::npos) << mpgerror();
  }
}

// A project of 1000 files where the process may not have that many open: the opening is refused
// with the file it stopped at, the files the project needs, the descriptors the program holds
// beside them (at least those open before the opening) and the limit, which together they pass:
// also where the limit is above the project's files. In a child process, whose limit of open
// files is lowered for good.
TEST_F(Project, AProjectOfMoreFilesThanMayBeOpenSaysBothNumbers) {
  const std::string p = project("many.d2v", pieces(1000));
  // 1002: above the project's files, not above them and the standard streams.
  for (const rlim_t limit : {rlim_t{300}, rlim_t{700}, rlim_t{1002}}) {
    SCOPED_TRACE(limit);
    // The descriptors open before the opening, then what the opening said.
    const std::string said = underfilelimit(limit, [&] {
      srcvideo v;
      if (mpgload("DGDecode.dll") != 0) return std::string("cannot load");
      const std::string before = std::to_string(openfds()) + " ";
      return before + (mpgopen(p, v) == 131 ? mpgerror() : "opened");
    });
    const std::regex why("Too many open files \\(the project's 1000 source files need 1000 open files beside the ([0-9]+) "
                         "the program holds open, over the limit of open files, " + std::to_string(limit) + "\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, why)) << said;
    const std::size_t before = std::stoul(said), own = std::stoul(m[1]);
    EXPECT_GE(own, before) << said;
    EXPECT_LE(own, before + 4) << said;
    EXPECT_GT(1000 + own, limit);
    EXPECT_NE(said.find("\"" + dir->file("many")), std::string::npos) << said;
  }
}

// A project at every limit of open files from the lowest at which the program asks for the
// library up to one that fits the project: where the library, a file's reference or the one
// descriptor more that reads the files does not fit, the reason is the limit of open files, with
// what the project needs, what the program holds beside it and the limit, never a stream that is
// no media; where they fit, the project opens whole. The project of 1000 files holds two streams
// (the elementary stream in 999 pieces, then a transport stream), whose ends are found reading one
// file at a time. In child processes, whose limits are lowered for good.
TEST_F(Project, AtEveryLimitOfOpenFilesAProjectOpensOrSaysWhatItNeeds) {
  std::vector<std::string> files = pieces(999);
  files.push_back(stream("ts420.ts"));
  const std::string many = project("manystreams.d2v", files);
  const std::string es = project("one.d2v", {stream("es420.m2v")});
  const std::string ps = project("oneps.d2v", {stream("ps420.mpg")});
  // The library under a name this process never loaded it by, so that each child's loading opens
  // its file (the loader finds a library it holds already by the name it was loaded by).
  mpgfree();
  const std::string library = dir->file("limits/DGDecode.dll");
  std::filesystem::create_directories(dir->file("limits"));
  std::filesystem::remove(library);
  std::filesystem::create_symlink(std::string(OSTREL_BIN_DIR) + "/DGDecode.dll", library);
  // The words after the limit's: the descriptors the program holds beside the project's (all
  // below the limit but those left free) and the limit.
  auto beside = [](std::size_t held, rlim_t limit) {
    return " beside the " + std::to_string(held) + " the program holds open, over the limit of open files, " +
           std::to_string(limit) + ")";
  };
  const std::string refs = ": Too many open files (the project's 1000 source files need 1000 open files";
  const std::string one = ": Too many open files (the project's 1 source file needs 1 open file and one more to read it,";
  const std::string lib = "cannot load \"" + library + "\": Too many open files (loading it needs one open file";
  const struct {
    const char* name;
    std::string project;
    std::size_t free;  // descriptors free below the limit as the program asks for the library
    std::string said;  // mpgload's or mpgopen's status, then mpgerror or the frames opened
    bool takesone = false;  // the program takes a descriptor of its own after the loading
  } rows[] = {
      {"none: the library", es, 0, "128 " + lib},
      {"none: the project file", es, 1,
       "131 cannot read the project \"" + es + "\": Too many open files (reading it needs one open file", true},
      {"one file: its reference, not its reading", es, 1, "131 cannot read \"" + stream("es420.m2v") + "\"" + one},
      {"one program stream: its reference, not its reading", ps, 1, "131 cannot read \"" + stream("ps420.mpg") + "\"" + one},
      {"one file", es, 2, "0 frames " + std::to_string(N)},
      {"one program stream", ps, 2, "0 frames " + std::to_string(N)},
      {"1000 files: one reference", many, 1, "131 cannot open \"" + files[1] + "\"" + refs},
      {"1000 files: all references but one", many, 999, "131 cannot open \"" + files[999] + "\"" + refs},
      {"1000 files: their references, not their reading", many, 1000,
       "131 cannot read \"" + files[0] + "\"" + refs + " and one more to read them,"},
      {"1000 files", many, 1001, "0 frames " + std::to_string(2 * N)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The limit, then what the loading or the opening said.
    const std::string said = underfilelimit(leavefree{row.free}, [&](rlim_t limit) {
      const std::string at = std::to_string(limit) + " ";
      if (mpgload(library) != 0) return at + "128 " + mpgerror();
      if (row.takesone && ::open("/", O_PATH | O_CLOEXEC) < 0) return at + "no descriptor to take";
      srcvideo v;
      const int st = mpgopen(row.project, v);
      return at + std::to_string(st) + (st == 0 ? " frames " + std::to_string(v.frames) : " " + mpgerror());
    });
    const std::size_t space = said.find(' ');
    ASSERT_NE(space, std::string::npos) << said;
    const rlim_t limit = std::stoul(said);
    const bool refused = row.said[0] != '0';
    const std::size_t held = limit - row.free + (row.takesone ? 1 : 0);
    EXPECT_EQ(said.substr(space + 1), row.said + (refused ? beside(held, limit) : ""));
  }
}

// The streams of a project are found reading one file at a time; where even that one cannot be
// opened for the limit of open files, the files are not judged by bytes that were never read: the
// reason is the limit, and which file it kept from being read.
TEST_F(Project, StreamsAreNotJudgedByFilesTheLimitKeptFromBeingRead) {
  const std::vector<std::string> es = pieces(3);
  std::vector<d2v::sourcefile> files;
  for (const std::string& name : es) files.push_back({name, static_cast<int64_t>(std::filesystem::file_size(name))});
  for (const auto& [count, name] : {std::pair<std::size_t, const char*>{1, "one file"}, {3, "three files"}}) {
    SCOPED_TRACE(name);
    const std::vector<d2v::sourcefile> some(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
    const std::string said = underfilelimit(leavefree{0}, [&](rlim_t) {
      std::vector<d2v::streamspan> streams;
      std::string error;
      return d2v::findstreams(some, streams, error) ? std::string("found") : error;
    });
    EXPECT_EQ(said, "cannot read \"" + es[0] + "\": Too many open files");
  }
}

TEST_F(Project, ClippingAndFrameRateLines) {
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  const std::string p = dir->file("clip.d2v");
  test::writed2v(p, {stream("es420.m2v")}, 16, "29970", "16,16,0,0");
  srcvideo v;
  ASSERT_EQ(mpgopen(p, v), 0);
  EXPECT_EQ(v.width, W - 32);
  EXPECT_EQ(v.height, H);
  EXPECT_EQ(v.ratenum, 30000u);
  EXPECT_EQ(v.rateden, 1001u);
  const std::vector<test::picture> ref = test::decodeall(stream("es420.m2v"));
  const int cw = v.width;
  std::vector<uint8_t> y(cw * H), u(cw * H / 4), w(cw * H / 4);
  mpggetframe(9, y.data(), u.data(), w.data());
  for (int row = 0; row < H; ++row)
    for (int x = 0; x < cw; ++x) ASSERT_EQ(y[row * cw + x], ref[9].y[row * W + x + 16]);
}

// A stream whose sequence header gives an odd width and height (127 x 95 of the 128 x 96 coded
// macroblocks): each chroma plane is 63 x 47 samples, and the fetch keeps the U and V planes
// apart and reads nothing past the library's picture.
TEST_F(Project, OddPictureSizesKeepEachPlaneToItself) {
  std::ifstream in(stream("es420.m2v"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  int headers = 0;
  for (std::size_t i = 0; i + 7 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB3) continue;
    // horizontal_size_value (12 bits) then vertical_size_value (12 bits).
    bytes[i + 4] = static_cast<uint8_t>((W - 1) >> 4);
    bytes[i + 5] = static_cast<uint8_t>((((W - 1) & 15) << 4) | ((H - 1) >> 8));
    bytes[i + 6] = static_cast<uint8_t>((H - 1) & 255);
    ++headers;
  }
  ASSERT_GT(headers, 0);
  const std::string odd = dir->file("odd420.m2v");
  std::ofstream(odd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  const std::vector<test::picture> ref = test::decodeall(odd);
  ASSERT_EQ(ref.size(), static_cast<std::size_t>(N));
  ASSERT_EQ(ref[0].width, W - 1);
  ASSERT_EQ(ref[0].height, H - 1);

  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project("odd.d2v", {odd}), v), 0);
  ASSERT_EQ(v.width, W - 1);
  ASSERT_EQ(v.height, H - 1);
  const int cw = v.width / 2, ch = v.height / 2;
  // Destinations of exactly the planes' sizes, so that a longer copy shows under the sanitizer.
  for (const int n : {0, 17, N - 1}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> y(static_cast<std::size_t>(v.width) * v.height), u(cw * ch), w(cw * ch);
    mpggetframe(n, y.data(), u.data(), w.data());
    const test::picture& r = ref[static_cast<std::size_t>(n)];
    EXPECT_EQ(y, r.y);
    for (int row = 0; row < ch; ++row)
      for (int x = 0; x < cw; ++x) {
        ASSERT_EQ(u[row * cw + x], r.u[row * r.cw() + x]) << row << "," << x;
        ASSERT_EQ(w[row * cw + x], r.v[row * r.cw() + x]) << row << "," << x;
      }
  }
  mpgclose();
  // Damaged, its frames come the same way: a damaged frame gives the decoder's picture with
  // status 5 and its reason, a sound one status 0 and none.
  std::mt19937 rng(3);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) bytes[i] = static_cast<uint8_t>(rng());
  const std::string hurt = dir->file("oddhurt420.m2v");
  std::ofstream(hurt, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(mpgopen(project("oddhurt.d2v", {hurt}), v), 0);
  int damaged = 0;
  for (int n = 0; n < v.frames; ++n) {
    std::vector<uint8_t> y(static_cast<std::size_t>(v.width) * v.height), u(cw * ch), w(cw * ch);
    const int st = mpggetframe(n, y.data(), u.data(), w.data());
    EXPECT_TRUE(st == 0 || st == 5) << "frame " << n << " status " << st;
    EXPECT_EQ(st == 5, !mpgerror().empty()) << "frame " << n << ": " << mpgerror();
    damaged += st == 5;
  }
  EXPECT_GT(damaged, 0);
}

// A project over a stream damaged before it was opened, and an intact one after it: cut in the
// middle of a picture (in each container), or with noise written over a stretch of its middle,
// or over the end of a GOP from within a B picture to the next sequence header (the GOP left
// looks whole, but the B pictures ahead of the next GOP's I picture are predicted from its lost
// last anchor), or from within a B picture ahead of an I picture over the anchor after it. The
// opening counts the frames the stream still holds; a picture the decoder finds errors in (and
// conceals), and every picture predicted from it, is reported damaged and says why; every frame
// given as sound is the stream's own picture.
TEST_F(Project, APictureTheDecoderCannotDecodeWholeIsReportedDamaged) {
  enum damage { cut, noise, gopend, leadingb };
  const struct {
    const char* name;
    const char* container;
    damage how;
    const char* why;  // in the error of every frame reported damaged
  } cases[] = {
      // The picture cut is concealed; the pictures after it in its GOP are missing from the stream
      // that goes on in the next file. (A program stream's last packet goes on into the next file's
      // first bytes, as the files joined do.)
      {"elementary stream cut in a picture", "es420.m2v", cut, "is damaged: "},
      {"program stream cut in a picture", "ps420.mpg", cut, "is damaged: "},
      {"transport stream cut in a picture", "ts420.ts", cut, "is damaged: "},
      {"elementary stream with noise in its middle", "es420.m2v", noise, "is damaged: "},
      {"elementary stream with noise over the end of a GOP", "es420.m2v", gopend, "is damaged: "},
      {"elementary stream with noise from a B picture ahead of an I picture over the anchors after it",
       "es420.m2v", leadingb, "is damaged: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<test::picture> ref = test::decodeall(stream(c.container));
    ASSERT_EQ(static_cast<int>(ref.size()), N);
    std::vector<char> bytes = readbytes(stream(c.container));
    std::mt19937 rng(9);
    if (c.how == noise) {
      for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + bytes.size() / 10; ++i)
        bytes[i] = static_cast<char>(rng());
    } else if (c.how == gopend) {
      // From within the third GOP's second B picture after its first P picture (frame 26) to the
      // fourth GOP's sequence header.
      const std::size_t from = pictureat(bytes, 3, 4) + 64;
      const std::vector<std::size_t> seq = seqheaders(bytes);
      ASSERT_TRUE(from > 64 && seq.size() > 3 && seq[3] > from);
      for (std::size_t i = from; i < seq[3]; ++i) bytes[i] = static_cast<char>(rng());
    } else if (c.how == leadingb) {
      // From within the third GOP's second B picture ahead of its I picture (frame 23) to its
      // second P picture (frame 30): the P picture and the B pictures between are lost, and a
      // start at the GOP's I picture drops the damaged B picture unseen.
      const std::size_t from = pictureat(bytes, 3, 1) + 64, to = pictureat(bytes, 3, 8);
      ASSERT_TRUE(from > 64 && to > from);
      for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<char>(rng());
    } else {
      bytes.resize(bytes.size() * 3 / 5 + 7);
    }
    const std::string damaged = dir->file(std::string("hurt_") + c.container);
    writebytes(damaged, bytes);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    // The damaged stream and an intact one after it, as a stream cut short while the project was
    // being opened would be followed by the next.
    ASSERT_EQ(mpgopen(project("hurt.d2v", {damaged, stream(c.container)}), v), 0);
    ASSERT_GT(v.frames, N + N / 3);
    int notgiven = 0;
    for (int n = 0; n < v.frames; ++n) {
      if (fetchchecked(n, ref) == -1) {
        ++notgiven;
        EXPECT_NE(mpgerror().find(c.why), std::string::npos) << mpgerror();
        EXPECT_NE(mpgerror().find(damaged), std::string::npos) << mpgerror();
      }
    }
    EXPECT_GE(notgiven, 1);
    // In any order, the same frames are given, and only they.
    for (int n : shuffled(v.frames, 17)) fetchchecked(n, ref);
    int again = 0;
    for (int n : shuffled(v.frames, 19)) again += fetchchecked(n, ref) == -1;
    EXPECT_EQ(again, notgiven);
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

// Sound streams that a decoder has to piece together: one cut after a picture in the middle of a
// GOP (its last GOP lacks the B pictures decoded after that picture), one of a single GOP that
// begins with the B pictures of an open GOP (which no decoder can give) and is cut so, and one
// that begins with an open GOP whose leading B pictures follow the stream before it in the
// project. No frame of theirs is taken for damaged, in order or in any other: every frame is
// given, the same each time.
// A damaged project read through a script's MPEG2Source: every frame the decoder reports damaged
// comes with the picture the decoder gives for it and status 5, the decoder's reason in avserror;
// every sound frame with status 0 and no reason. A frame is never given as sound while damaged.
TEST_F(Project, AScriptsProjectSourceReportsDamagedFramesWithTheDecodersPicture) {
  std::vector<char> bytes = readbytes(stream("es420.m2v"));
  std::mt19937 rng(9);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + bytes.size() / 10; ++i)
    bytes[i] = static_cast<char>(rng());
  const std::string damaged = dir->file("scripthurt.m2v");
  writebytes(damaged, bytes);
  const std::string proj = project("scripthurt.d2v", {damaged});
  struct given {
    int status;
    std::vector<uint8_t> y, u, v;
  };
  std::vector<given> direct;
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(proj, v), 0);
  for (int n = 0; n < v.frames; ++n) {
    given g{0, std::vector<uint8_t>(W * H), std::vector<uint8_t>(W * H / 4), std::vector<uint8_t>(W * H / 4)};
    g.status = mpggetframe(n, g.y.data(), g.u.data(), g.v.data());
    ASSERT_TRUE(g.status == 0 || g.status == 5) << "frame " << n;
    direct.push_back(std::move(g));
  }
  mpgclose();
  ASSERT_GE(std::count_if(direct.begin(), direct.end(), [](const given& g) { return g.status == 5; }), 1);

  const std::string script = dir->file("scripthurt.avs");
  std::ofstream(script) << "MPEG2Source(\"" << proj << "\")\n";
  int memory = -1;
  ASSERT_EQ(avsinit(memory), 0);
  srcvideo sv;
  std::string message;
  ASSERT_EQ(avsimport(script, sv, message), 0) << message;
  ASSERT_EQ(sv.frames, v.frames);
  for (int n : shuffled(v.frames, 23)) {
    const given& want = direct[static_cast<std::size_t>(n)];
    std::vector<uint8_t> y(W * H), u(W * H / 4), vv(W * H / 4);
    const int st = avsgetframe(n, W, W / 2, y.data(), u.data(), vv.data(), H);
    EXPECT_EQ(st, want.status) << "frame " << n;
    if (want.status == 5)
      EXPECT_NE(avserror().find("frame " + std::to_string(n) + " is damaged"), std::string::npos) << avserror();
    else
      EXPECT_EQ(avserror(), "") << "frame " << n;
    EXPECT_TRUE(y == want.y && u == want.u && vv == want.v) << "frame " << n << " is not the decoder's picture";
  }
  avsfree();
}

TEST_F(Project, SoundStreamsThatEndOrBeginInAGopGiveEveryFrame) {
  const std::vector<char> whole = readbytes(stream("es420.m2v"));
  // The cut: before the picture of frame 41, a B picture decoded after frames 39 and 42 of the
  // fourth GOP (frame 36 is its I picture, temporal reference 2; frame 41 has 7).
  const std::size_t cut = pictureat(whole, 4, 7);
  ASSERT_GT(cut, 0u);
  const std::string endcut = dir->file("endcut.m2v"), fromgop2 = dir->file("fromgop2.m2v");
  writebytes(endcut, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
  const std::vector<std::size_t> seq = seqheaders(whole);
  ASSERT_GE(seq.size(), 2u);
  writebytes(fromgop2, std::vector<char>(whole.begin() + static_cast<std::ptrdiff_t>(seq[1]), whole.end()));
  // The same, cut after its first GOP's second P picture (temporal reference 8).
  const std::string shortgop = dir->file("shortgop.m2v");
  const std::size_t inside = pictureat(whole, 2, 6);
  ASSERT_GT(inside, seq[1]);
  writebytes(shortgop, std::vector<char>(whole.begin() + static_cast<std::ptrdiff_t>(seq[1]),
                                         whole.begin() + static_cast<std::ptrdiff_t>(inside)));
  const std::vector<test::picture> ref = test::decodeall(stream("es420.m2v"));
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool ownpictures;  // every frame is the intact stream's picture of its number
    int missing;       // the frame shown after a picture missing from the stream, -1 none
  } cases[] = {
      {"a stream cut in its last GOP", {endcut}, true, -1},
      {"a stream of one GOP, cut, beginning with leading B pictures", {shortgop}, true, -1},
      // A file's end is no end of the stream: the picture cut off before frame 41 is missing
      // from the stream that goes on in the next file.
      {"a stream beginning with leading B pictures after one cut in its last GOP",
       {endcut, fromgop2, stream("es420.m2v")}, false, 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project("sound.d2v", c.files), v), 0);
    std::vector<std::vector<uint8_t>> first(static_cast<std::size_t>(v.frames));
    auto fetch = [&](int n) {
      std::vector<uint8_t> y(W * H), u(W * H / 4), w(W * H / 4);
      EXPECT_EQ(mpggetframe(n, y.data(), u.data(), w.data()), n == c.missing ? 5 : 0) << "frame " << n << ": " << mpgerror();
      if (n == c.missing) {
        EXPECT_NE(mpgerror().find("a picture is missing from the stream before the picture at byte"), std::string::npos)
            << mpgerror();
      }
      if (c.ownpictures) {
        const test::picture& r = ref[static_cast<std::size_t>(test::numberof(y.data(), W, W, H))];
        EXPECT_TRUE(y == r.y && u == r.u && w == r.v) << "frame " << n;
      }
      y.insert(y.end(), u.begin(), u.end());
      y.insert(y.end(), w.begin(), w.end());
      return y;
    };
    for (int n = 0; n < v.frames; ++n) first[static_cast<std::size_t>(n)] = fetch(n);
    for (int n : shuffled(v.frames, 23)) EXPECT_TRUE(fetch(n) == first[static_cast<std::size_t>(n)]) << "frame " << n;
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

// The decoder's second try, from the start before the frame's own: a stream whose second GOP's
// sequence header is damaged (its marker bit cleared; the pictures are whole), and a B picture
// shown ahead of the third GOP's I picture, which is decoded from the second GOP. A project asked
// for that frame first has read no sequence header yet: the damaged one stops its first try, and
// the frame comes from the first GOP on. Asked for after a later frame, the first try serves it.
TEST_F(Project, ALeadingBPictureBehindADamagedSequenceHeader) {
  std::vector<char> bytes = readbytes(stream("es420.m2v"));
  const std::vector<std::size_t> seq = seqheaders(bytes);
  ASSERT_GE(seq.size(), 3u);
  // After the start code: 12 bits width, 12 bits height, aspect and rate (4 bytes), 18 bits of
  // bit rate, then the marker bit.
  bytes[seq[1] + 4 + 6] = static_cast<char>(bytes[seq[1] + 4 + 6] & ~0x20);
  const std::string hurt = dir->file("seqhurt.m2v");
  writebytes(hurt, bytes);
  const std::vector<test::picture> ref = test::decodeall(stream("es420.m2v"));
  ASSERT_EQ(static_cast<int>(ref.size()), N);
  const int lead = 22;  // the third GOP's I picture is frame 24
  const struct {
    const char* name;
    std::vector<int> before;
  } cases[] = {
      {"asked for first", {}},
      {"asked for after a later frame", {30}},
      {"asked for after the frames of the GOP before", {12, 13, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project("seqhurt.d2v", {hurt}), v), 0);
    ASSERT_EQ(v.frames, N);
    for (int n : c.before) EXPECT_EQ(fetchchecked(n, ref), n);
    EXPECT_EQ(fetchchecked(lead, ref), lead) << mpgerror();
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

// The decoder's two starts for a frame: a B picture shown ahead of the fourth GOP's I picture
// behind two damaged sequence headers (the second and third GOPs'), asked for first. The first
// start, at the third GOP, reads no sound sequence header before the fourth GOP's and passes the
// frame; the second, at the second GOP, decodes with the header the first read and gives it.
TEST_F(Project, AFrameBehindTwoDamagedSequenceHeadersTakesTheSecondStart) {
  std::vector<char> bytes = readbytes(stream("es420.m2v"));
  const std::vector<std::size_t> seq = seqheaders(bytes);
  ASSERT_GE(seq.size(), 4u);
  for (int k : {1, 2}) bytes[seq[static_cast<std::size_t>(k)] + 4 + 6] &= static_cast<char>(~0x20);
  const std::string hurt = dir->file("seqhurt2.m2v");
  writebytes(hurt, bytes);
  const std::vector<test::picture> ref = test::decodeall(stream("es420.m2v"));
  ASSERT_EQ(static_cast<int>(ref.size()), N);
  const int lead = 34;  // the fourth GOP's I picture is frame 36
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project("seqhurt2.d2v", {hurt}), v), 0);
  ASSERT_EQ(v.frames, N);
  EXPECT_EQ(fetchchecked(lead, ref), lead) << mpgerror();
  for (int n = 0; n < N; ++n) EXPECT_EQ(fetchchecked(n, ref), n) << mpgerror();
  mpgclose();
  ASSERT_EQ(mpgfree(), 0);
}

// A stream of the project damaged after the opening (emptied, cut in the middle of a picture or
// by one byte or within its last packet, overwritten with noise, in an elementary, a program and
// a transport stream; or grown, which damages nothing): every fetch ends, the frames of the damaged stream that cannot come out
// whole are not given and say why, what comes out is the stream's own picture, and the frames of
// the streams before and after it are the right ones. A demuxed stream whose last packet lost
// bytes is still read to its end: the bytes after it must not stand in for the lost ones.
TEST_F(Project, AStreamDamagedAfterTheOpening) {
  enum damage { emptied, cutshort, onebyte, lastpacket, noise, grown };
  const struct {
    const char* name;
    const char* container;
    damage how;
    const char* why;  // in the error of the damaged stream's last frame
  } cases[] = {
      {"elementary stream emptied", "es420.m2v", emptied, "ends before byte"},
      {"elementary stream cut in a picture", "es420.m2v", cutshort, "ends before byte"},
      {"elementary stream one byte short", "es420.m2v", onebyte, "ends before byte"},
      {"elementary stream of noise", "es420.m2v", noise, "frame 99 cannot be decoded"},
      {"program stream emptied", "ps420.mpg", emptied, "ends before byte"},
      {"program stream cut in a picture", "ps420.mpg", cutshort, "ends before byte"},
      {"program stream of noise", "ps420.mpg", noise, "no longer holds its packet at byte"},
      {"transport stream one byte short", "ts420.ts", onebyte, "ends before byte"},
      {"transport stream cut in its last packet", "ts420.ts", lastpacket, "ends before byte"},
      // Bytes added after the opening are no part of the stream: every frame stays whole.
      {"elementary stream grown", "es420.m2v", grown, ""},
      {"program stream grown", "ps420.mpg", grown, ""},
      {"transport stream grown", "ts420.ts", grown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<test::picture> ref = test::decodeall(stream(c.container));
    ASSERT_EQ(static_cast<int>(ref.size()), N);
    const std::vector<char> bytes = readbytes(stream(c.container));
    const std::string ext = std::string(c.container).substr(5);
    std::vector<std::string> files;
    for (const char* part : {"a", "b", "c"}) {
      files.push_back(dir->file(std::string("damaged_") + part + ext));
      writebytes(files.back(), bytes);
    }
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project("damaged.d2v", files), v), 0);
    ASSERT_EQ(v.frames, 3 * N);
    std::vector<char> now;
    const auto keep = [&bytes](std::size_t n) {
      return std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    if (c.how == cutshort) now = keep(bytes.size() * 9 / 20 + 7);
    if (c.how == onebyte) now = keep(bytes.size() - 1);
    if (c.how == lastpacket) now = keep(bytes.size() - 100);  // within the last 188-byte packet
    if (c.how == noise || c.how == grown) {
      std::mt19937 rng(5);
      now.resize(c.how == grown ? 6000 : bytes.size());
      for (char& b : now) b = static_cast<char>(rng());
      if (c.how == grown) now.insert(now.begin(), bytes.begin(), bytes.end());
    }
    writebytes(files[1], now);
    if (c.how == grown) {
      for (int n : shuffled(3 * N, 13)) EXPECT_EQ(fetchchecked(n, ref), n % N) << "frame " << n << ": " << mpgerror();
      for (int n = 0; n < 3 * N; ++n) EXPECT_EQ(fetchchecked(n, ref), n % N) << "frame " << n << ": " << mpgerror();
      mpgclose();
      ASSERT_EQ(mpgfree(), 0);
      continue;
    }

    for (int n = 0; n < 3 * N; ++n) {
      const int got = fetchchecked(n, ref);
      if (n < N || n >= 2 * N) {
        ASSERT_EQ(got, n % N) << "frame " << n;
      } else if (c.how != noise) {
        // Of the damaged stream, what comes out is the frame asked for.
        ASSERT_TRUE(got == -1 || got == n % N) << "frame " << n << " gave " << got;
      }
    }
    // The damaged stream's last frame lies beyond what is left of it.
    EXPECT_EQ(fetchchecked(2 * N - 1, ref), -1);
    EXPECT_NE(mpgerror().find(c.why), std::string::npos) << mpgerror();
    if (c.how != noise) {
      EXPECT_NE(mpgerror().find(files[1]), std::string::npos) << mpgerror();
    }
    for (int n : shuffled(3 * N, 13)) {
      const int got = fetchchecked(n, ref);
      if (n < N || n >= 2 * N) {
        ASSERT_EQ(got, n % N) << "frame " << n;
      }
    }
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

}  // namespace projectcases
}  // namespace
}  // namespace ostrel
