// Chapter files: the exact bytes the export writes, the three forms the import reads with their
// quirks, the trim to the input, the limit of 640000 chapters, and files from outside that are
// no chapter file at all.
#include "frontend/preview/chapfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/guistate.h"
#include "tests/frontend/fileutil.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using testing::info;
using testing::put;
using testing::slurp;

// Copies only the first `count` entries, so slots above the list never show up in comparisons.
std::vector<int> chapters(const chaplist& c) { return {c.frame.begin(), c.frame.begin() + c.count}; }

// Zeroes the whole array before copying so that every slot above the new list starts at 0. The
// import tests then check that reading leaves those slots at 0.
void setchapters(chaplist& c, const std::vector<int>& frames) {
  std::fill(c.frame.begin(), c.frame.end(), 0);
  std::copy(frames.begin(), frames.end(), c.frame.begin());
  c.count = static_cast<int>(frames.size());
}

// The export writes the count right-aligned after `*CHAPTER` and ends each line with CR LF.
// Reading back replaces the two-entry list {7, 8} with the file's three frames, and the slot just
// above them holds 0.
TEST(ChapterFiles, ExportWritesTheCountedFormAndImportReadsItBack) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->state.nframes = 2000;
  g->paths.chapname = dir / "film.chp";
  setchapters(g->chapters, {0, 25, 1000});
  writechapters(*g);
  EXPECT_EQ(info(*g), " chapter file written");
  EXPECT_EQ(slurp(g->paths.chapname), "*CHAPTER          3\r\n0\r\n25\r\n1000\r\n");

  setchapters(g->chapters, {7, 8});
  readchapters(*g);
  EXPECT_EQ(chapters(g->chapters), (std::vector<int>{0, 25, 1000}));
  EXPECT_EQ(info(*g), " 3 chapters successfully read");
  EXPECT_EQ(g->chapters.frame[3], 0);
}

// One import case: the file bytes, the frame count of the open input, and the expected list and
// info line after `readchapters`.
struct readcase {
  const char* what;
  std::string bytes;
  int nframes;
  std::vector<int> after;  // the list afterwards
  std::string text;        // the info line afterwards
};

// The same info line ends every failed read, whatever the form or cause.
const std::string readerror = " error reading chapterfile";

// Cases cover the counted form (a `*CHAPTER` header with a count), the plain form (one number per
// line) and the XML form (`<framenum>` elements). In the column case, `*CHAPTER` plus 73 blanks
// fills 81 characters, so the count `1` sits at character 82 and is not read. In the trim case the
// input has 1000 frames: 1500 is dropped, 1000 is kept, and the text reports 4 read and 1 removed.
std::vector<readcase> readcases() {
  const std::string bom = "\xEF\xBB\xBF";
  return {
      {"counted, any case, numbers anywhere and sorted", "*Chapter 2\n500 100\n", 1000, {100, 500},
       " 2 chapters successfully read"},
      {"counted, commas and line ends, the rest ignored", "*CHAPTER   3\r\n1,2\r\n3 4\r\nrubbish\r\n", 1000,
       {1, 2, 3}, " 3 chapters successfully read"},
      {"counted, fewer numbers than announced", "*CHAPTER 3\n10\n20\n", 1000, {}, readerror},
      {"counted, no count", "*CHAPTER\n10\n", 1000, {}, readerror},
      {"counted, the count past column 80 is not seen", "*CHAPTER" + std::string(73, ' ') + "1\n10\n", 1000, {},
       readerror},
      {"counted, a negative count reads none", "*CHAPTER -4\n10\n", 1000, {}, " 0 chapters successfully read"},
      {"counted, a slash ends the numbers early", "*CHAPTER 2\n10 / 20\n", 1000, {}, readerror},
      {"plain, blank lines skipped, text after the number ignored", "10\n\n30 99\n20\n", 1000, {10, 20, 30},
       " 3 chapters successfully read"},
      {"plain, negative numbers and duplicates kept", "-5\n3\n3\n", 10, {-5, 3, 3},
       " 3 chapters successfully read"},
      {"plain, a word where a number is due", "10\nabc\n", 1000, {}, readerror},
      {"plain, a number run into letters", "10\n20x\n", 1000, {}, readerror},
      {"plain, a line that holds only a comma", "10\n,\n", 1000, {}, readerror},
      {"plain, a first line without a number", "chapters\n10\n", 1000, {}, readerror},
      {"plain, a number beyond int32", "10\n99999999999\n", 1000, {}, readerror},
      {"xml, indented or not, other tags and cases ignored, big frames skipped",
       "<?XML version=\"1.0\"?>\n<chapters>\n  <framenum>120</framenum>\n<framenum>40</framenum>\n"
       "<FrameNum>5</FrameNum>\n\t<framenum>700000</framenum>\n<name>Caf\xC3\xA9</name>\n</chapters>\n",
       1000, {40, 120}, " 2 chapters successfully read"},
      {"xml, the last line without a line end", "<?xml?>\n<framenum>12</framenum>", 1000, {12},
       " 1 chapters successfully read"},
      {"xml, blanks inside the element", "<?xml?>\n<framenum> 5 </framenum>\n", 1000, {}, readerror},
      {"xml, no number before the '<'", "<?xml?>\n<framenum></framenum>\n", 1000, {}, readerror},
      {"xml, eleven digits leave no '<' in reach", "<?xml?>\n<framenum>12345678901</framenum>\n", 1000, {},
       readerror},
      {"xml, no number at all", "<?xml?>\n<framenum>ab</framenum>\n", 1000, {}, readerror},
      {"a blank in front of <?xml makes a plain list", " <?xml?>\n<framenum>12</framenum>\n", 1000, {},
       readerror},
      {"a byte-order mark in front of <?xml", bom + "<?xml?>\n<framenum>12</framenum>\n", 1000, {}, readerror},
      {"a byte-order mark in front of a number", bom + "10\n20\n", 1000, {}, readerror},
      {"trimmed to the input, the frame count itself stays", "100\n900\n1000\n1500\n", 1000, {100, 900, 1000},
       " 4 chapters successfully read, WARNING, 1 chapters removed, out of range"},
      {"no input open: only frame 0 stays", "*CHAPTER 2\n5\n0\n", 0, {0},
       " 2 chapters successfully read, WARNING, 1 chapters removed, out of range"},
      {"an empty file", "", 1000, {}, readerror},
      {"a NUL byte", std::string("10\n2\0\n", 6), 1000, {}, readerror},
      {"a lone CR", "10\r20\n", 1000, {}, readerror},
      {"a line over 512 characters", "10\n20" + std::string(600, ' ') + "3\n", 1000, {}, readerror},
      {"a first line over 80 characters is cut", "10" + std::string(600, ' ') + "x\n20\n", 1000, {10, 20},
       " 2 chapters successfully read"},
      {"trailing blanks do not make a line long", "10\n20" + std::string(600, ' ') + "\n", 1000, {10, 20},
       " 2 chapters successfully read"},
      {"a binary file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1000, {}, readerror},
  };
}

// Each case gets a fresh `guirun` and rewrites the same file. The list is prefilled with six
// values, so an expected empty list shows that a failed read clears the old entries rather than
// keeping them.
TEST(ChapterFiles, ImportFormsAndErrorsAsATable) {
  tempdir dir;
  for (const readcase& c : readcases()) {
    auto g = std::make_unique<guirun>();
    g->state.nframes = c.nframes;
    g->paths.chapname = dir / "in.chp";
    put(g->paths.chapname, c.bytes);
    setchapters(g->chapters, {1, 2, 3, 4, 5, 6});
    readchapters(*g);
    EXPECT_EQ(chapters(g->chapters), c.after) << c.what;
    EXPECT_EQ(info(*g), c.text) << c.what;
    // Slots above the list hold 0.
    const auto freed = g->chapters.frame.begin() + g->chapters.count;
    // Checks eight slots past `count`. No case here reads more than three entries, so this stays
    // inside the array and covers the prefilled values 1 to 6.
    EXPECT_TRUE(std::all_of(freed, freed + 8, [](int32_t f) { return f == 0; })) << c.what;
  }
}

// A missing file leaves the list untouched and adds "file not found" to the info line. A folder
// given as the chapter path gets the plain read error, and the list is emptied.
TEST(ChapterFiles, AMissingFileKeepsTheListAndAFolderEmptiesIt) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->state.nframes = 100;
  setchapters(g->chapters, {10, 20});
  g->paths.chapname = dir / "gone.chp";
  readchapters(*g);
  EXPECT_EQ(chapters(g->chapters), (std::vector<int>{10, 20}));
  EXPECT_EQ(info(*g), " error reading chapterfile, file not found");

  g->paths.chapname = dir.path();
  readchapters(*g);
  EXPECT_EQ(chapters(g->chapters), std::vector<int>{});
  EXPECT_EQ(info(*g), readerror);
}

// Writes `cap + 1` chapters in each form. Values are taken mod 1000, so all fall below the
// 1000-frame input and none are trimmed. The last kept entry is index 639999, and 639999 % 1000 =
// 999. The counted form announces 700000 but supplies only `cap + 1` numbers, and it still reads
// as ok.
TEST(ChapterFiles, NoMoreThan640000Chapters) {
  const int cap = chaplist::capacity;
  std::string plain, xml = "<?xml?>\n";
  for (int k = 0; k <= cap; ++k) {
    plain += std::to_string(k % 1000) + "\n";
    xml += "<framenum>" + std::to_string(k % 1000) + "</framenum>\n";
  }
  const std::string counted = "*CHAPTER 700000\n" + plain;
  tempdir dir;
  // Calls `loadchapters` directly, which returns its notes in a report instead of writing the info
  // line. Both the skip notice and the success text are expected, and the success note is not
  // marked as appended.
  for (const std::string* bytes : std::initializer_list<const std::string*>{&plain, &xml, &counted}) {
    auto list = std::make_unique<chaplist>();
    put(dir / "big.chp", *bytes);
    const filereport r = loadchapters(dir / "big.chp", *list, 1000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(list->count, cap);
    EXPECT_EQ(list->frame[cap - 1], 999);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0].text, " more than 640000 chapters detected, chapters > 640000 skipped");
    EXPECT_EQ(r.notes[1].text, " 640000 chapters successfully read");
    EXPECT_FALSE(r.notes[1].append);
  }
}

}  // namespace
}  // namespace ostrel
