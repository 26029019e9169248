// The front-end's bearings: the processor level and its check, the program folder and the names
// built from it, the frame server's library, the version built into our programs, and the path
// helpers.
#include "frontend/shell/environ.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/text.h"
#include "common/version.h"
#include "kernels/simdcfg.h"
#include "platform/fakeclock.h"
#include "platform/process.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t mmx = 1u << 23, isse = 1u << 25, sse2 = 1u << 26;
constexpr uint32_t sse3 = 1u << 0, ssse3 = 1u << 9, sse41 = 1u << 19, sse42 = 1u << 20;

TEST(CpuLevel, FromTheFeatureWords) {
  struct {
    uint32_t ecx, edx;
    int level;
  } cases[] = {
      {0, 0, 0},
      {0, mmx, 0},  // MMX without the integer SSE instructions runs no kernel
      {0, mmx | isse, 1},
      {0, mmx | isse | sse2, 2},
      {0, sse2, 2},
      {sse3, mmx | isse, 3},         // SSE3 without SSE2
      {sse3, 0, 3},
      {sse3 | ssse3, sse2, 4},
      {sse3 | ssse3 | sse41, sse2, 5},
      {sse3 | ssse3 | sse42, sse2, 6},  // SSE4.2 without SSE4.1
      {sse3 | sse42, 0, 6},
      {ssse3 | sse41 | sse42, mmx | isse | sse2, 2},  // without SSE3 the ECX bits count for nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpufeaturelevel({c.ecx, c.edx}), c.level) << std::hex << c.ecx << " " << c.edx;
  }
}

TEST(CpuCheck, WithoutMmxReportsWaitsAndAsksToQuit) {
  fakeclock clock;
  scopedclock use(clock);
  guirun g;
  cpucheck(g, [] { return cpufeatures{0, 0}; });
  EXPECT_EQ(g.state.cpuext, 0);
  EXPECT_EQ(std::string(rtrim(g.infoline)), " no MMX detected, aborting...");
  EXPECT_EQ(clock.sleeps(), (std::vector<int>{5000}));
  ASSERT_EQ(g.queue.pending(), 1u);
  message m;
  EXPECT_FALSE(g.queue.get(m));  // the quit message
  EXPECT_EQ(m.value, 0);
}

TEST(CpuCheck, ALevelGoesToTheKernels) {
  fakeclock clock;
  scopedclock use(clock);
  guirun g;
  cpucheck(g, [] { return cpufeatures{0, mmx | isse | sse2}; });
  EXPECT_EQ(g.state.cpuext, 2);
  EXPECT_EQ(simdconf().level, 2);
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(g.queue.pending(), 0u);
  EXPECT_EQ(std::string(rtrim(g.infoline)), "");
  // This machine's own level.
  cpucheck(g);
  EXPECT_GE(g.state.cpuext, 2);
}

TEST(PathHelpers, DirnameAndShortpath) {
  struct {
    const char* path;
    const char* dir;
  } dirs[] = {{"/a/b.avs", "/a/"},  {"b.avs", ""},        {"/", "/"},  {"/tools/", "/tools/"},
              {"", ""},             {"/a/b c/d.d2v  ", "/a/b c/"}, {"rel/x", "rel/"}};
  for (const auto& c : dirs) EXPECT_EQ(dirname(c.path), c.dir) << c.path;

  const std::string p40 = "/0123456789/0123456789/0123456789/abc.avs";
  ASSERT_EQ(p40.size(), 41u);
  const std::string p39 = p40.substr(2);
  struct {
    std::string path, shortened;
  } shorts[] = {
      {"/a/b.avs", "/a/b.avs"},
      {p40.substr(1), p40.substr(1)},  // exactly 40: unchanged
      {p40, "/0123..." + p40.substr(9)},  // 41: 5, "...", the last 32
      {p39 + "   ", p39},
      {std::string(300, 'x'), "xxxxx..." + std::string(32, 'x')},
  };
  for (const auto& c : shorts) {
    EXPECT_EQ(shortpath(c.path), c.shortened) << c.path;
    EXPECT_LE(shortpath(c.path).size(), 40u);
  }
}

// A path is shortened by characters, never inside one: a Japanese folder name (three bytes a
// character) keeps its first 5 and last 32 characters whole, as does a name of two- or four-byte
// characters cut at either end. A byte that is no UTF-8 is a character of its own and stays as it
// stood, and a well-formed character beside it is never split.
TEST(PathHelpers, ShortpathCountsCharacters) {
  // A path whose characters 4 and 5 and the two before its last 32 are `c`, and the result: the
  // first five characters, "...", and the last 32, which start with the second of those two.
  auto cuts = [](const std::string& c) {
    const std::string tail = c + c + "/" + std::string(25, 'z') + ".avs";
    return std::pair{"/a/" + c + c + c + "/" + std::string(20, 'm') + "/" + c + tail, "/a/" + c + c + "..." + tail};
  };
  const std::string jp40 = "/ビデオ/二〇二四年春/カット・エンコード試験/第一話_本編_ABパート.avs";
  struct {
    const char* what;
    std::string path, shortened;
  } cases[] = {
      {"40 ASCII", std::string(40, 'a'), std::string(40, 'a')},
      {"41 ASCII", "/" + std::string(40, 'a'), "/aaaa..." + std::string(32, 'a')},
      {"40 Japanese", jp40, jp40},
      {"41 Japanese", "録" + jp40, "録/ビデオ...四年春/カット・エンコード試験/第一話_本編_ABパート.avs"},
      {"mixed", "/media/disk2/録画/2024/ドラマ/エンコード試験/episode01_本編.avs",
       "/medi...024/ドラマ/エンコード試験/episode01_本編.avs"},
      {"2-byte at both cuts", cuts("é").first, cuts("é").second},
      {"3-byte at both cuts", cuts("ト").first, cuts("ト").second},
      {"4-byte at both cuts", cuts("𠮷").first, cuts("𠮷").second},
      // Latin-1: every byte a character, as it was counted before.
      {"Latin-1", "/home/J\xe9r\xf4me/vid\xe9os/montage final/\xe9pisode 01.avs",
       "/home...\xe9os/montage final/\xe9pisode 01.avs"},
      // A sequence cut short at the first cut counts byte by byte; a stray continuation byte that
      // starts the last 32 stays, and the well-formed "あ" before it is left out whole.
      {"bytes that are no UTF-8", "/ab\xe3\x81" + std::string(10, 'q') + "あ\xbf" + std::string(31, 'r'),
       "/ab\xe3\x81...\xbf" + std::string(31, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shortpath(c.path), c.shortened);
    EXPECT_EQ(shortpath(c.path + "  "), c.shortened) << "trailing blanks do not count";
  }
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pavlune-env-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  static void touch(const std::string& name, const std::string& text = "x") { std::ofstream(name) << text; }
  fs::path dir;
};

TEST_F(Folder, SetpathsBuildsTheNamesFromTheProgramFolder) {
  guirun g;
  const std::string d = dir.string() + "/";
  setpaths(g, at("Pavlune"));
  EXPECT_EQ(g.paths.progdir, d);
  EXPECT_EQ(g.video.progdirlen, static_cast<int>(d.size()));
  EXPECT_EQ(g.paths.dgdir, d + "DGDecode/");
  EXPECT_EQ(g.video.dgdirlen, static_cast<int>(d.size() + 9));
  EXPECT_EQ(g.paths.mtxdir, d + "matrix/");
  EXPECT_EQ(g.paths.defini, d + "QV.ini");
  EXPECT_FALSE(g.flags.iniexists);
  EXPECT_EQ(g.paths.encpath, d + "Ostrel_026.exe");
  EXPECT_EQ(g.paths.avsdll, d + "avisynth.dll");
  EXPECT_EQ(g.paths.avsdate, std::string(10, ' '));

  touch(at("QV.ini"));
  touch(at("avisynth.dll"));
  fs::create_directory(at("DGDecode"));
  touch(at("DGDecode/DGDecode12.dll"), "version 12");
  touch(at("DGDecode/DGDecode16.dll"), "version 16");
  touch(at("DGDecode.dll"), "the build's own");
  setpaths(g, at("Pavlune"));
  EXPECT_TRUE(g.flags.iniexists);
  EXPECT_TRUE(fs::exists(at("DGDecode.dll")));  // not a launch's copy: kept
  touch(at("DGDecode.dll"), "version 16");
  setpaths(g, at("Pavlune"));
  EXPECT_FALSE(fs::exists(at("DGDecode.dll")));  // the copy an interrupted launch left
  EXPECT_TRUE(fs::exists(at("DGDecode/DGDecode16.dll")));
  EXPECT_EQ(g.paths.avsdate, filedate(at("avisynth.dll")));
  EXPECT_NE(g.paths.avsdate, std::string(10, ' '));

  // Only a file of that name is deleted.
  fs::create_directory(at("DGDecode.dll"));
  fs::copy_file(at("DGDecode/DGDecode12.dll"), at("DGDecode.dll/DGDecode12.dll"));
  setpaths(g, at("Pavlune"));
  EXPECT_TRUE(fs::is_directory(at("DGDecode.dll")));
}

TEST_F(Folder, SettingsFileOutsideAFolderWeCannotWrite) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  guirun g;
  setpaths(g, "/nonexistent-pavlune-folder/Pavlune");
  EXPECT_EQ(g.paths.progdir, "/nonexistent-pavlune-folder/");
  EXPECT_EQ(g.paths.defini, dir.string() + "/Pavlune/QV.ini");
  EXPECT_FALSE(g.flags.iniexists);
  fs::create_directories(dir / "Pavlune");
  touch(at("Pavlune/QV.ini"));
  setpaths(g, "/nonexistent-pavlune-folder/Pavlune");
  EXPECT_TRUE(g.flags.iniexists);
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // A program path without a folder leaves every name relative.
  setpaths(g, "Pavlune");
  EXPECT_EQ(g.paths.progdir, "");
  EXPECT_EQ(g.paths.dgdir, "DGDecode/");
  EXPECT_EQ(g.paths.encpath, "Ostrel_026.exe");
}

TEST_F(Folder, FindavisynthReportsTheLibrarysFolder) {
  guirun g;
  setpaths(g, at("Pavlune"));
  bool found = true;
  findavisynth(g, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(std::string(rtrim(g.infoline)), " Avisynth installation NOT found");
  EXPECT_EQ(g.paths.avsdate, std::string(10, ' '));

  touch(at("avisynth.dll"));
  findavisynth(g, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(std::string(rtrim(g.infoline)), " Avisynth installation found: " + dir.string());
  EXPECT_EQ(g.paths.avsdate, filedate(at("avisynth.dll")));
}

TEST_F(Folder, FiledateIsTodayInDayMonthYear) {
  // The day of a moment, as the date is written.
  auto day = [](std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%2d-%2d-%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return std::string(text);
  };
  // The file is made between the two moments: on the day of both, or, where midnight fell between
  // them, on the day of one of them.
  const std::time_t before = std::time(nullptr);
  touch(at("f"));
  const std::string d = filedate(at("f"));
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(std::regex_match(d, std::regex("[ 1-3][0-9]-[ 1][0-9]-[0-9]{4}"))) << d;
  if (day(before) == day(after)) {
    EXPECT_EQ(d, day(before));
  } else {
    EXPECT_TRUE(d == day(before) || d == day(after)) << d;
  }
  EXPECT_EQ(filedate(at("missing")), std::string(10, ' '));
}

TEST_F(Folder, FileversionReadsTheMarkerWithoutRunningTheFile) {
  std::array<int32_t, 4> v{};
  // This test program carries the marker like every program of ours.
  ASSERT_EQ(fileversion(progpath(), v), 0);
  EXPECT_EQ(std::string(versionmarker()),
            std::string(versionprefix) + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                std::to_string(v[2]) + "." + std::to_string(v[3]));
  EXPECT_EQ(v, (std::array<int32_t, 4>{0, 26, 0, 0}));
  // So do the libraries the build puts beside the programs.
  for (const char* lib : {"avisynth.dll", "DGDecode.dll", "DGDecode/DGDecode06.dll", "DGDecode/DGDecode16.dll",
                          "matrix.dll"}) {
    v = {7, 7, 7, 7};
    EXPECT_EQ(fileversion(std::string(OSTREL_BIN_DIR) + "/" + lib, v), 0) << lib;
    EXPECT_EQ(v, (std::array<int32_t, 4>{0, 26, 0, 0})) << lib;
  }

  const std::string prefix(versionprefix);
  struct {
    const char* what;
    std::string bytes;
    int status;
    std::array<int32_t, 4> version;
  } cases[] = {
      {"marker", "junk" + prefix + "1.2.3.4" + '\0' + "more", 0, {1, 2, 3, 4}},
      {"across the block border", std::string((1 << 20) - 10, 'x') + prefix + "5.6.7.8" + '\0', 0, {5, 6, 7, 8}},
      {"a prefix alone first", prefix + '\0' + "x" + prefix + "9.10.11.12" + '\0', 0, {9, 10, 11, 12}},
      {"no marker", std::string(5000, 'y'), -1, {0, 0, 0, 0}},
      {"three parts", prefix + "1.2.3" + '\0', -1, {0, 0, 0, 0}},
      {"part too large", prefix + "1.2.3.65536" + '\0', -1, {0, 0, 0, 0}},
      {"not ended", prefix + "1.2.3.4", -1, {0, 0, 0, 0}},
      {"empty file", "", -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::ofstream(at("lib.dll"), std::ios::binary | std::ios::trunc) << c.bytes;
    v = {7, 7, 7, 7};
    EXPECT_EQ(fileversion(at("lib.dll"), v), c.status) << c.what;
    EXPECT_EQ(v, c.version) << c.what;
  }
  v = {7, 7, 7, 7};
  EXPECT_EQ(fileversion(at("missing.dll"), v), ENOENT);
  EXPECT_EQ(v, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(fileversion(dir.string(), v), EISDIR);
}

}  // namespace
}  // namespace ostrel
