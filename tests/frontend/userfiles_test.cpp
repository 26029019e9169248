// The writers of the user's files share one way of writing: a file that cannot be made and a
// write that fails part way each give their own text, and neither leaves anything behind but the
// old file, whole.
#include "frontend/shell/userfiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frontend/preview/chapfiles.h"
#include "frontend/preview/psfiles.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/matfiles.h"
#include "tests/frontend/fileutil.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using testing::info;
using testing::put;
using testing::slurp;

// Every write of the process larger than `bytes` fails (EFBIG) while the object lives.
class sizelimit {
 public:
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the test
  // process; set_ is true only when both the read and the change of the limit succeed.
  explicit sizelimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    set_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
    rlimit small = old_;
    small.rlim_cur = bytes;
    // Only the soft limit is lowered and the hard one is kept, so the destructor can raise the
    // soft limit back to old_.
    set_ = set_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~sizelimit() {
    // A limit that was never changed is not written back, so a failed getrlimit cannot install the
    // zero-filled old_.
    if (set_) setrlimit(RLIMIT_FSIZE, &old_);
  }
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

TEST(UserFiles, FailedExportsSayWhyAndLeaveTheOldFileWhole) {
  // Each writer is driven through one lambda that sets its path field and calls it; noopen and
  // nowrite are the exact info-line texts expected for the two failures.
  struct {
    const char* what;
    std::function<void(guirun&, const std::string&)> write;
    const char* noopen;
    const char* nowrite;
  } cases[] = {
      {"chapters",
       [](guirun& g, const std::string& name) {
         g.paths.chapname = name;
         writechapters(g);
       },
       " error opening chapter file", " error writing chapter file"},
      {"pan-scan",
       [](guirun& g, const std::string& name) {
         g.paths.psname = name;
         writepanscan(g);
       },
       " error opening panscan file", " error writing panscan file"},
      {"matrix as mtx",
       [](guirun& g, const std::string& name) {
         g.paths.mtxname = name + ".mtx";
         // The matrix writers report failure through their result as well as the info line, while
         // the chapter and pan-scan writers are checked by the info line alone.
         EXPECT_FALSE(writemtx(g));
       },
       "error opening matrix file", "error writing matrix file"},
      {"matrix as cqm",
       [](guirun& g, const std::string& name) {
         g.paths.mtxname = name + ".cqm";
         EXPECT_FALSE(writecqm(g));
       },
       "error opening matrix file", "error writing matrix file"},
  };
  for (const auto& c : cases) {
    tempdir dir;
    auto g = std::make_unique<guirun>();
    // Forty entries, 0 to 39000, make at least 80 bytes of text (a digit and a line end each), so
    // the 64-byte limit below cuts the write part way rather than before it starts.
    for (int k = 0; k < 40; ++k) {
      g->chapters.frame[static_cast<std::size_t>(k)] = 1000 * k;
      g->panscan.frame[static_cast<std::size_t>(k)] = 1000 * k;
    }
    g->chapters.count = g->panscan.count = 40;

    // The folders under dir do not exist, so the file cannot be created.
    c.write(*g, dir / "no/such/folder/x");
    EXPECT_EQ(info(*g), c.noopen) << c.what;

    // The name is a folder: it is not replaced.
    std::filesystem::create_directories(dir / "folder.mtx");
    std::filesystem::create_directories(dir / "folder.cqm");
    std::filesystem::create_directories(dir / "folder");
    c.write(*g, dir / "folder");
    EXPECT_EQ(info(*g), c.noopen) << c.what;
    // The folder surviving shows the writer did not replace the target by removing or renaming
    // over it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder")) << c.what;

    const std::string old = dir / "old";
    // All three names exist, so whichever one a case writes already holds content that must
    // survive.
    for (const char* ext : {"", ".mtx", ".cqm"}) put(old + ext, "old content\n");
    {
      // The limit lives only for this block, so later writes in the test (the next case's put and
      // tempdir) run without it.
      sizelimit limit(64);
      ASSERT_TRUE(limit.set());
      c.write(*g, old);
    }
    EXPECT_EQ(info(*g), c.nowrite) << c.what;
    for (const char* ext : {"", ".mtx", ".cqm"}) EXPECT_EQ(slurp(old + ext), "old content\n") << c.what << ext;
    int files = 0;
    // Only regular files are counted; the folders made above are not, so any temporary file the
    // writer left behind raises the count above 3.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3) << c.what << ": a temporary file was left";
  }
}

TEST(UserFiles, ExportOfAnEmptyListWritesNothing) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->paths.chapname = dir / "none.chp";
  g->paths.psname = dir / "none.psc";
  // With a known text on the info line beforehand, an unchanged line shows that neither writer
  // reported anything for an empty list.
  infomsg(*g, " before", false);
  writechapters(*g);
  writepanscan(*g);
  EXPECT_FALSE(std::filesystem::exists(g->paths.chapname));
  EXPECT_FALSE(std::filesystem::exists(g->paths.psname));
  EXPECT_EQ(info(*g), " before");
}

// Files that are none of the readers' files: each reader ends with its error text (a pan-scan
// file of blanks is an empty list) and leaves its list or pair as it says.
TEST(UserFiles, HostileInputsEndWithTheErrorTexts) {
  tempdir dir;
  std::string utf16 = "\xFF\xFE";
  // Each byte of the text is followed by a zero byte after the FF FE mark, giving little-endian
  // UTF-16.
  for (char c : std::string("10\r\n20\r\n")) utf16 += std::string{c, '\0'};
  std::string random(3000, ' ');
  // A fixed seed keeps the random bytes the same on every run.
  std::mt19937 rng(7);
  for (char& c : random) c = static_cast<char>(rng() & 0xff);
  const std::string wide(1u << 20, '7');  // one line of a million digits
  const std::string chaperr = " error reading chapterfile", pserr = " error reading panscan file";
  const std::string mtxerr = "error reading matrix file", mtxopen = "error opening matrix file";
  ::mkfifo((dir / "pipe").c_str(), 0600);
  std::filesystem::create_directory(dir / "folder");
  // Opening this link reads /dev/zero, whose zero bytes never end.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  struct {
    const char* what;
    std::string bytes;  // written to the file unless `name` names a special file
    const char* name;
    std::string chapter, panscan, matrix;
  } cases[] = {
      {"UTF-16 with its mark", utf16, nullptr, chaperr, pserr, mtxerr},
      {"random bytes", random, nullptr, chaperr, pserr, mtxerr},
      {"a million digits on one line", wide, nullptr, chaperr, pserr, mtxerr},
      {"the same with a line end before", "\n" + wide, nullptr, chaperr, pserr, mtxerr},
      {"only blanks and line ends", "   \n\n  \r\n", nullptr, chaperr, " panscan file read", mtxerr},
      {"a cqm pair", std::string(128, '\x10'), nullptr, chaperr, pserr, mtxerr},
      {"a chapter file in XML", "<?xml?>\n<framenum>5</framenum>\n", nullptr, " 1 chapters successfully read",
       pserr, mtxerr},
      {"a settings file", "*BITRATE 5000\r\n*CHAPTER 1\r\n5\r\n", nullptr, chaperr, pserr, mtxerr},
      {"a pipe without a writer", "", "pipe", chaperr, pserr, mtxopen},
      {"a folder", "", "folder", chaperr, pserr, mtxopen},
      {"a link to an endless device", "", "zero", chaperr, pserr, mtxopen},
  };
  for (const auto& c : cases) {
    std::string name = dir / (c.name ? c.name : "file");
    // Special files (pipe, folder, link) are used as they stand; every other case gets its bytes
    // written to "file".
    if (!c.name) put(name, c.bytes);
    auto g = std::make_unique<guirun>();
    g->state.nframes = 100;
    g->video.width = 720;
    // Starting both counts at 1 shows each reader reset its list on failure; only the XML case,
    // which reads one chapter, leaves chapters.count at 1.
    g->chapters.count = g->panscan.count = 1;
    g->paths.chapname = g->paths.psname = name;
    readchapters(*g);
    EXPECT_EQ(info(*g), c.chapter) << c.what;
    EXPECT_EQ(g->chapters.count, c.chapter == chaperr ? 0 : 1) << c.what;
    readpanscan(*g);
    EXPECT_EQ(info(*g), c.panscan) << c.what;
    EXPECT_EQ(g->panscan.count, 0) << c.what;

    // The matrix readers take their kind from the name.
    const std::string mtx = name + ".mtx";
    // Cases without a special file share the name "file", so the previous case's link is removed
    // before it is made again.
    std::filesystem::remove(mtx);
    std::filesystem::create_symlink(name, mtx);
    // A failed read must leave the custom intra matrix exactly as it was.
    const matrix64 before = g->matrix.custintra;
    g->paths.mtxname = mtx;
    EXPECT_FALSE(readmatrix(*g)) << c.what;
    EXPECT_EQ(info(*g), c.matrix) << c.what;
    EXPECT_EQ(g->matrix.custintra, before) << c.what;
  }
}

// Text made of the characters that the readers look at, in any order: whatever a reader makes
// of it, its list keeps its rules.
TEST(UserFiles, ScrambledNumberTextKeepsTheListsInShape) {
  const std::string alphabet = "0123456789-+ ,/\n\n\r\t<>?xml*chapterFRAMENUMframenum";
  std::mt19937 rng(2024);
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->paths.chapname = g->paths.psname = dir / "scrambled";
  // The heads are used in turn, one per round (round % 4), so plain, XML and settings-style text
  // each get a quarter of the rounds, one of them with a chapter far beyond any frame count.
  const std::vector<std::string> heads = {"", "<?xml\n<framenum>", "*chapter 5\n", "*CHAPTER 99999999\n"};
  for (int round = 0; round < 400; ++round) {
    std::string text = heads[static_cast<std::size_t>(round) % heads.size()];
    const std::size_t n = rng() % 120;
    for (std::size_t k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
    put(g->paths.chapname, text);
    // nframes runs from 0 to 49, so many read chapter numbers lie beyond it and must be clamped or
    // dropped.
    g->state.nframes = static_cast<int>(rng() % 50);
    g->video.width = round % 2 ? 720 : 704;
    readchapters(*g);
    const chaplist& c = g->chapters;
    ASSERT_GE(c.count, 0) << text;
    ASSERT_LE(c.count, 120) << text;
    EXPECT_TRUE(std::is_sorted(c.frame.begin(), c.frame.begin() + c.count)) << text;
    if (c.count > 0) {
      EXPECT_LE(c.frame[static_cast<std::size_t>(c.count - 1)], g->state.nframes) << text;
    }
    // The entry just past the last one must be 0, so the list stays terminated after every read.
    EXPECT_EQ(c.frame[static_cast<std::size_t>(c.count)], 0) << text;

    readpanscan(*g);
    const panscanlist& p = g->panscan;
    ASSERT_LE(p.count, 120) << text;
    // The allowed offset range depends on the picture width: ±1440 for 720 and ±1312 for 704.
    const int bound = g->video.width == 720 ? 1440 : 1312;
    for (std::size_t k = 0; k < static_cast<std::size_t>(p.count); ++k) {
      EXPECT_LE(p.offset[k], bound) << text;
      EXPECT_GE(p.offset[k], -bound) << text;
    }
    EXPECT_EQ(p.frame[static_cast<std::size_t>(p.count)], 0) << text;
  }
}

TEST(UserFiles, NumberFields) {
  struct {
    long long v;
    int w;
    const char* text;
  } cases[] = {
      {8, 4, "   8"},         {-320, 8, "    -320"}, {0, 3, "  0"},
      {1234, 4, " 1234"},     {-123, 4, " -123"},     {123456789, 8, " 123456789"},
      {-2147483648LL, 8, " -2147483648"},
  };
  // A shorter number is padded with blanks on the left up to w, while one that fills the field or
  // is wider gets a single leading blank: 8 in 4 gives "   8", but 1234 in 4 gives " 1234" and
  // 123456789 in 8 gives " 123456789".
  for (const auto& c : cases) EXPECT_EQ(numfield(c.v, c.w), c.text) << c.v << " in " << c.w;
}

}  // namespace
}  // namespace ostrel
