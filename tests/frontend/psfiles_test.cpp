// Pan-scan files: the exact bytes of the export, the free-format import with its bounds by input
// width, its separators and its line rule, the limit of 6400 positions, and broken files.
#include "frontend/preview/psfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/shell/guistate.h"
#include "tests/frontend/fileutil.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using testing::info;
using testing::put;
using testing::slurp;

using position = std::pair<int, int>;  // frame, offset

// Pairs up the first count entries of the two arrays, so a list compares directly with a vector
// literal; slots past count are ignored.
std::vector<position> positions(const panscanlist& p) {
  std::vector<position> v;
  for (std::size_t k = 0; k < static_cast<std::size_t>(p.count); ++k) v.emplace_back(p.frame[k], p.offset[k]);
  return v;
}

// Only the first v.size() slots are written, and slots beyond them keep their old values.
void setpositions(panscanlist& p, const std::vector<position>& v) {
  p.count = static_cast<int>(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) std::tie(p.frame[k], p.offset[k]) = v[k];
}

TEST(PanScanFiles, ExportWritesFixedFieldsAndImportReadsThemBack) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->video.width = 720;
  g->paths.psname = dir / "film.psc";
  setpositions(g->panscan, {{10, 160}, {40, -320}});
  g->panscan.perframe[3] = 77;
  writepanscan(*g);
  EXPECT_EQ(info(*g), " panscan file written");
  // Each line holds the frame and the offset right-aligned in fields of 8 characters, then "  0"
  // and CR LF: frame 10 is written as six spaces followed by 10.
  EXPECT_EQ(slurp(g->paths.psname), "      10     160  0\r\n      40    -320  0\r\n");

  // Three stale entries are set before the read, so the test shows that the read replaces the list
  // rather than adding to it.
  setpositions(g->panscan, {{1, 1}, {2, 2}, {3, 3}});
  readpanscan(*g);
  EXPECT_EQ(positions(g->panscan), (std::vector<position>{{10, 160}, {40, -320}}));
  EXPECT_EQ(info(*g), " panscan file read");
  // The third slot was stale before the read and is now zero, so the read cleared it.
  EXPECT_EQ(g->panscan.frame[2], 0);
  EXPECT_EQ(g->panscan.offset[2], 0);
  EXPECT_EQ(g->panscan.perframe[3], 77);  // the refresh that follows rebuilds the table
}

TEST(PanScanFiles, NumbersWiderThanTheirFieldsStillReadBack) {
  tempdir dir;
  auto list = std::make_unique<panscanlist>();
  // The last pair holds INT_MAX and its negation, wider than the 8-character fields.
  const std::vector<position> wide{{123456789, 5}, {-12345678, -1234567}, {2147483647, -2147483647}};
  setpositions(*list, wide);
  ASSERT_TRUE(savepanscan(dir / "wide.psc", *list).ok);
  // The count is set to 0 so the load starts from an empty list.
  setpositions(*list, {});
  // No bound at width 0 but the table's; the offsets are checked through the writer alone.
  const filereport r = loadpanscan(dir / "wide.psc", *list, 0);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(list->count, 3);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(list->frame[k], wide[k].first);
  EXPECT_EQ(list->offset[0], 5);
  // Offsets below the table's range come back as -32768: both -1234567 and -2147483647 do, while 5
  // is kept.
  EXPECT_EQ(list->offset[1], -32768);
  EXPECT_EQ(list->offset[2], -32768);
}

TEST(PanScanFiles, ImportAsATable) {
  // Every failing case in the table expects this text and an empty list.
  const std::string err = " error reading panscan file";
  // The table shows the width bound: at width 720 an offset of 2000 comes back as 1440, and at
  // width 704 as 1312. In the short-line case, "10 20" takes the 0 that starts the next line, that
  // line's 99 and 77 are lost, and 30 40 follows.
  struct {
    const char* what;
    std::string bytes;
    int width;
    std::vector<position> after;
    std::string text;
  } cases[] = {
      {"720 wide: bounded to 1440", "10 2000 0\n20 -2000 0\n", 720, {{10, 1440}, {20, -1440}}, ""},
      {"704 wide: bounded to 1312", "10 2000 0\n20 -2000 0\n", 704, {{10, 1312}, {20, -1312}}, ""},
      {"another width: no bound of its own", "10 2000 0\n", 1920, {{10, 2000}}, ""},
      {"another width: held to the per-frame table's range", "10 40000 0\n20 -40000 0\n", 1920,
       {{10, 32767}, {20, -32768}}, ""},
      {"commas", "5,-16,0\n", 720, {{5, -16}}, ""},
      {"a short line takes its third number from the next, whose rest is lost", "10 20\n0 99 77\n30 40 0\n", 720,
       {{10, 20}, {30, 40}}, ""},
      {"the vertical offset is read and not used", "10 20 30\n", 720, {{10, 20}}, ""},
      {"file order and duplicates stay", "40 0 0\n10 32 0\n10 48 0\n", 720, {{40, 0}, {10, 32}, {10, 48}}, ""},
      {"frames beyond any input stay", "9999999 16 0\n", 720, {{9999999, 16}}, ""},
      {"CR LF lines and blank lines", "\r\n10 16 0\r\n\r\n20 32 0\r\n", 720, {{10, 16}, {20, 32}}, ""},
      {"an empty file", "", 720, {}, ""},
      {"a file that ends inside a position", "10 16 0\n20 32", 720, {{10, 16}}, ""},
      {"a word where a number is due", "10 16 0\n10 abc 0\n", 720, {}, err},
      {"a number beyond int32", "10 9999999999 0\n", 720, {}, err},
      {"a null field", "10,,0\n", 720, {}, err},
      {"a slash before the third number", "10 16 /\n", 720, {}, err},
      {"a byte-order mark", "\xEF\xBB\xBF" "10 16 0\n", 720, {}, err},
      {"a NUL byte", std::string("10 16 0\n\0", 9), 720, {}, err},
      {"a line over 512 characters", "10 16" + std::string(600, ' ') + "0\n", 720, {}, err},
  };
  // One folder serves all the cases, and the same file is rewritten for each of them.
  tempdir dir;
  for (const auto& c : cases) {
    auto g = std::make_unique<guirun>();
    g->video.width = c.width;
    g->paths.psname = dir / "in.psc";
    put(g->paths.psname, c.bytes);
    // Four stale entries, more than any successful case reads, so the checks below can see the
    // slot just after the list cleared.
    setpositions(g->panscan, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    readpanscan(*g);
    EXPECT_EQ(positions(g->panscan), c.after) << c.what;
    // An empty text in the table stands for the plain success message.
    EXPECT_EQ(info(*g), c.text.empty() ? " panscan file read" : c.text) << c.what;
    // Checked for failures too: with the list emptied, slot 0 is the one that must be zero.
    EXPECT_EQ(g->panscan.frame[c.after.size()], 0) << c.what;
    EXPECT_EQ(g->panscan.offset[c.after.size()], 0) << c.what;
  }
}

TEST(PanScanFiles, AMissingFileKeepsTheList) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  setpositions(g->panscan, {{10, 16}});
  g->paths.psname = dir / "gone.psc";
  // When the file is not found, the list is kept as it was and the message names the cause.
  readpanscan(*g);
  EXPECT_EQ(positions(g->panscan), (std::vector<position>{{10, 16}}));
  EXPECT_EQ(info(*g), " error reading panscan file, file not found");

  // A folder passed as the name opens but does not read as a file; the list is emptied and the
  // message is the plain error.
  g->paths.psname = dir.path();
  readpanscan(*g);
  EXPECT_EQ(g->panscan.count, 0);
  EXPECT_EQ(info(*g), " error reading panscan file");
}

TEST(PanScanFiles, NoMoreThan6400Positions) {
  std::string bytes;
  // The loop writes capacity + 1 lines, with frames 0 through capacity, so exactly one line is
  // over the limit.
  for (int k = 0; k <= panscanlist::capacity; ++k) bytes += std::to_string(k) + " 16 0\n";
  tempdir dir;
  put(dir / "many.psc", bytes);
  auto g = std::make_unique<guirun>();
  g->video.width = 720;
  g->paths.psname = dir / "many.psc";
  readpanscan(*g);
  // The count stops at capacity, and the last stored frame is capacity - 1, so the excess line is
  // the one dropped.
  EXPECT_EQ(g->panscan.count, panscanlist::capacity);
  EXPECT_EQ(g->panscan.frame[panscanlist::capacity - 1], panscanlist::capacity - 1);
  EXPECT_EQ(g->panscan.frame[panscanlist::capacity], 0);  // the staging slot above the list
  EXPECT_EQ(info(*g),
            " panscan file read, WARNING, more than 6400 panscan positions detected, positions > 6400 skipped");
}

}  // namespace
}  // namespace ostrel
