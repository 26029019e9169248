// The input check on scripts and D2V projects made at test time: the kind by the extension in
// any case, the decoder library by the project's version, the source files it lists.
#include "frontend/shell/checkinput.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// Each library name carries the version in two digits, so 6 gives "DGDecode06.dll". Version 14
// between the named ones, the neighbours of the range, negatives and 99 all expect an empty name,
// which the project table below treats as having no library.
TEST(CheckInput, OnlyTheListedVersionsHaveALibrary) {
  const struct {
    int version;
    const char* lib;
  } cases[] = {{6, "DGDecode06.dll"},  {10, "DGDecode10.dll"}, {11, "DGDecode11.dll"}, {12, "DGDecode12.dll"},
               {13, "DGDecode13.dll"}, {15, "DGDecode15.dll"}, {16, "DGDecode16.dll"}, {14, ""},
               {0, ""},                {5, ""},               {7, ""},               {17, ""},
               {-6, ""},               {99, ""}};
  // The version is streamed with a failure so that a wrong row is named in the report.
  for (const auto& c : cases) EXPECT_EQ(dgdecodelib(c.version), c.lib) << c.version;
}

// Each test gets a fresh temporary folder holding two empty source files for projects to list, and
// a fresh guirun whose decoder folder is fixed.
class Projects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertion stops the test before any file is written if the temporary folder could not be
    // made.
    ASSERT_FALSE(dir.path().empty());
    // The trailing slash matters: every expected library path in the table is this folder followed
    // directly by the library name.
    g->paths.dgdir = "/opt/pavlune/DGDecode/";
    // The sources are empty because only their existence is checked; "vts_01_3.vob" is never
    // written, so it is the missing source.
    for (const char* f : {"vts_01_1.vob", "vts_01_2.vob"}) write(f, "");
  }
  void write(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" endings byte for byte, and the temporary stream is closed at the
    // end of the statement, before checkinput reads the file.
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // Checks `name` (in the test folder unless it starts with '/') with earlier results left over.
  void check(const std::string& name) {
    // Both an empty name and an absolute name pass through unchanged; any other name is joined to
    // the test folder.
    g->paths.inname = name.empty() || name[0] == '/' ? name : dir / name;
    // Stale results are seeded so each verdict proves which fields checkinput rewrites. For
    // example, "earlier" survives whenever no library is chosen, and 77 must become 0 for a
    // script.
    g->paths.dgdll = "earlier";
    g->state.d2vversion = 77;
    g->state.isavs = g->state.isd2v = true;
    g->state.d2vok = g->state.d2vsrcok = false;
    checkinput(*g);
  }
  // The defaulted == compares all six fields, and PrintTo makes gtest print a mismatch field by
  // field instead of as raw bytes.
  struct verdict {
    bool avs, d2v, ok, srcok;
    int version;
    std::string dgdll;
    bool operator==(const verdict&) const = default;
    friend void PrintTo(const verdict& v, std::ostream* o) {
      *o << std::boolalpha << "{avs " << v.avs << ", d2v " << v.d2v << ", ok " << v.ok << ", srcok " << v.srcok
         << ", version " << v.version << ", " << v.dgdll << "}";
    }
  };
  verdict got() const {
    const guistate& s = g->state;
    return {s.isavs, s.isd2v, s.d2vok, s.d2vsrcok, s.d2vversion, g->paths.dgdll};
  }

  tempdir dir;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

TEST_F(Projects, VerdictsAsATable) {
  const std::string a = dir / "vts_01_1.vob", b = dir / "vts_01_2.vob", gone = dir / "vts_01_3.vob";
  const std::string lib16 = "/opt/pavlune/DGDecode/DGDecode16.dll";
  const std::string lib6 = "/opt/pavlune/DGDecode/DGDecode06.dll";
  // Reading the rows: version 6 drops a leading field and blank, so "0 /path" names "/path", while
  // version 16 takes "0 /path" whole and fails. Version 14 has no library, so its sources are
  // never read: ok is false but srcok stays true.
  struct {
    const char* what;
    std::string name;
    std::string project;  // written under `name` unless empty
    verdict want;
  } cases[] = {
      {"a script", "movie.avs", "", {true, false, true, true, 0, "earlier"}},
      {"a script in capitals, not renamed", "MOVIE.AVS", "", {true, false, true, true, 0, "earlier"}},
      {"neither kind", "movie.mpg", "", {false, false, true, true, 0, "earlier"}},
      {"a name too short for an extension", "avs", "", {false, false, true, true, 0, "earlier"}},
      {"a project with its sources", "clip.d2v", "DGIndexProjectFile16\n2\n" + a + "\n" + b + "\n",
       {false, true, true, true, 16, lib16}},
      {"a project in capitals, CR LF lines", "CLIP.D2V", "DGIndexProjectFile16\r\n2\r\n" + a + "\r\n" + b + "\r\n",
       {false, true, true, true, 16, lib16}},
      {"a version without a library, its sources unread", "v14.d2v", "DGIndexProjectFile14\n1\n" + gone + "\n",
       {false, false, false, true, 14, "earlier"}},
      {"the second source missing", "gone.d2v", "DGIndexProjectFile16\n2\n" + a + "\n" + gone + "\n",
       {false, false, false, false, 16, lib16}},
      {"version 6 names follow a field and a blank", "v6.d2v", "DGIndexProjectFile06\n1\n0 " + a + "\n",
       {false, true, true, true, 6, lib6}},
      {"a blank version digit", "v6b.d2v", "DGIndexProjectFile 6\n1\n0 " + a + "\n",
       {false, true, true, true, 6, lib6}},
      {"version 6 takes a line that starts with a blank whole", "v6c.d2v", "DGIndexProjectFile06\n1\n   " + a + "\n",
       {false, true, true, true, 6, lib6}},
      {"a later version takes the line whole", "v16.d2v", "DGIndexProjectFile16\n1\n0 " + a + "\n",
       {false, false, false, false, 16, lib16}},
      {"sources named from the project's folder", "rel.d2v", "DGIndexProjectFile16\n2\nvts_01_1.vob\n  vts_01_2.vob  \n",
       {false, true, true, true, 16, lib16}},
      {"no sources listed", "none.d2v", "DGIndexProjectFile12\n0\n", {false, true, true, true, 12, "/opt/pavlune/DGDecode/DGDecode12.dll"}},
      {"a negative count", "neg.d2v", "DGIndexProjectFile12\n-3\n", {false, true, true, true, 12, "/opt/pavlune/DGDecode/DGDecode12.dll"}},
      {"fewer names than counted", "short.d2v", "DGIndexProjectFile16\n3\n" + a + "\n" + b + "\n",
       {false, false, false, false, 16, lib16}},
      {"no count", "nocount.d2v", "DGIndexProjectFile16\nmany\n" + a + "\n", {false, false, false, false, 16, lib16}},
      {"no version", "nover.d2v", "DGIndexProjectFile\n1\n" + a + "\n", {false, false, false, true, 0, "earlier"}},
      {"an empty project", "empty.d2v", "", {false, false, false, false, 0, "earlier"}},
      {"a project that is not there", "absent.d2v", "", {false, false, false, false, 0, "earlier"}},
  };
  for (const auto& c : cases) {
    // The empty text is written only for "an empty project", which leaves a zero-length file. "a
    // project that is not there" writes nothing, which is how an empty file and a missing one are
    // told apart.
    if (!c.project.empty() || std::string(c.what) == "an empty project") write(c.name, c.project);
    check(c.name);
    EXPECT_EQ(got(), c.want) << c.what;
    // Every case checks that checkinput leaves the input name exactly as it was given.
    EXPECT_EQ(g->paths.inname, dir / c.name) << c.what;  // never rewritten
  }
}

TEST_F(Projects, ANameThatKeptItsTerminatorAndTrailingBlanks) {
  write("clip.d2v", "DGIndexProjectFile16\n1\n" + (dir / "vts_01_1.vob") + "\n");
  // std::string(1, '\0') is needed because a literal "\0" would make an empty string. Each tail
  // must still be recognised as a version-16 project and kept in the name.
  for (const std::string& tail : {std::string(1, '\0'), std::string("   ")}) {
    check(dir / "clip.d2v" + tail);
    EXPECT_TRUE(g->state.isd2v);
    EXPECT_EQ(g->state.d2vversion, 16);
    EXPECT_EQ(g->paths.inname, dir / "clip.d2v" + tail);
  }
}

}  // namespace
}  // namespace ostrel
