// The run-kind probe over settings files and options, as the entry reads them.
#include "encoder/app/findini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/app/entry.h"

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

class FindIni : public ::testing::Test {
 protected:
  void write(const std::string& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir + name, std::ios::binary) << text;
  }
};

TEST_F(FindIni, SettingsFilesAndOptions) {
  struct {
    const char* name;
    const char* qvini;                // beside the program; nullptr: no file
    const char* other;                // "other.ini"; nullptr: no file
    std::vector<std::string> args;    // after the program name; "@" stands for the folder
    bool dialog;
  } cases[] = {
      {"no file", nullptr, nullptr, {}, true},
      {"no silent line", "*INFILE a.avs\n*BITRATE 5000\n", nullptr, {}, true},
      {"column 1", "*INFILE a.avs\n*SILENT\n", nullptr, {}, false},
      {"any case", "*Silent\n", nullptr, {}, false},
      {"windows line ends", "*INFILE a.avs\r\n*silent\r\n", nullptr, {}, false},
      {"longer word", "*SILENTLY\n", nullptr, {}, false},
      {"leading blank", " *SILENT\n", nullptr, {}, true},
      {"leading tab", "\t*SILENT\n", nullptr, {}, true},
      {"cut word", "*SILEN\n", nullptr, {}, true},
      {"-silent without a file", nullptr, nullptr, {"-silent"}, false},
      {"-SILENT in capitals", nullptr, nullptr, {"-SILENT"}, false},
      {"-silent over a file without it", "*BITRATE 1\n", nullptr, {"-silent"}, false},
      {"-noini with a silent file", "*SILENT\n", nullptr, {"-noini"}, false},
      {"-ini names another file", nullptr, "*SILENT\n", {"-ini", "@other.ini"}, false},
      {"-ini file without it", "*SILENT\n", "*BITRATE 1\n", {"-ini", "@other.ini"}, true},
      {"-ini names a missing file", "*SILENT\n", nullptr, {"-ini", "@missing.ini"}, true},
  };
  for (const auto& c : cases) {
    tempdir dir;
    if (c.qvini) write(dir.path(), "QV.ini", c.qvini);
    if (c.other) write(dir.path(), "other.ini", c.other);
    std::vector<std::string> args{"Ostrel_026.exe"};
    for (std::string a : c.args) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    // The probe reads the option slots, as the entry does.
    optslots o;
    encflags f;
    readargs(args, o, f);
    EXPECT_EQ(findini(o.given(os_ini) ? o.value(os_ini) : "", o.given(os_silent), dir.path()),
              c.dialog)
        << c.name;
  }
}

TEST_F(FindIni, NameKeepsItsCase) {
  tempdir dir;
  write(dir.path(), "QV.ini", "*SILENT\n");
  EXPECT_FALSE(findini("", false, dir.path()));
  std::filesystem::rename(dir / "QV.ini", dir / "qv.ini");
  EXPECT_TRUE(findini("", false, dir.path()));  // "qv.ini" is another file
}

// A settings file that is there but cannot be opened for the limit of open files is not taken as
// one without the silent line: the run is silent, and its set-up ends with the settings file's
// error. A missing file stays a dialog run at that limit too. In child processes, whose limits are
// lowered for good.
TEST_F(FindIni, ASettingsFileTheLimitOfOpenFilesKeepsUnreadMakesASilentRun) {
  const struct {
    const char* name;
    const char* qvini;  // nullptr: no file
    bool dialog;
  } cases[] = {
      {"a file without the silent line", "*BITRATE 5000\n", false},
      {"no file", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    if (c.qvini) write(dir.path(), "QV.ini", c.qvini);
    const std::string said = underfilelimit(leavefree{0}, [&](rlim_t) {
      return findini("", false, dir.path()) ? std::string("dialog") : std::string("silent");
    });
    EXPECT_EQ(said, c.dialog ? "dialog" : "silent");
  }
}

TEST(Entry, ProcessorCount) {
  struct {
    const char* text;
    int n;
  } cases[] = {{"4", 4}, {"  16", 16}, {"8 ", 8}, {"2,3", 2}, {"+2", 2}, {"12/", 12},
               {"", 0},  {"   ", 0},  {"four", 0}, {"4x", 0}, {"-1", -1}, {"99999999999", 0},
               {"\t8", 8}, {"2*3", 3}};
  for (const auto& c : cases) EXPECT_EQ(readcount(c.text), c.n) << '"' << c.text << '"';
}

TEST(Entry, MultiThreadingDefaultFromTheProcessorCount) {
  const struct {
    const char* text;
    int count;
    bool smp;
  } cases[] = {{"4", 4, true}, {"1", 1, false}, {" 2 cores", 2, true}, {"many", 0, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(::setenv("NUMBER_OF_PROCESSORS", c.text, 1), 0);
    auto run = std::make_unique<encrun>();
    startup(*run);
    EXPECT_EQ(run->job.nprocs, c.count) << c.text;
    EXPECT_EQ(run->settings.smp, c.smp) << c.text;
    EXPECT_FALSE(run->exepath.empty());
  }
  ::unsetenv("NUMBER_OF_PROCESSORS");
}

}  // namespace
}  // namespace ostrel
