// The writers of the user's files share one way of writing: a file that cannot be made and a
// write that fails part way each give their own text, and neither leaves anything behind but the
// old file, whole.
#include "frontend/shell/userfiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
  explicit sizelimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    set_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
    rlimit small = old_;
    small.rlim_cur = bytes;
    set_ = set_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~sizelimit() {
    if (set_) setrlimit(RLIMIT_FSIZE, &old_);
  }
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

TEST(UserFiles, FailedExportsSayWhyAndLeaveTheOldFileWhole) {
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
    for (int k = 0; k < 40; ++k) {
      g->chapters.frame[static_cast<std::size_t>(k)] = 1000 * k;
      g->panscan.frame[static_cast<std::size_t>(k)] = 1000 * k;
    }
    g->chapters.count = g->panscan.count = 40;

    c.write(*g, dir / "no/such/folder/x");
    EXPECT_EQ(info(*g), c.noopen) << c.what;

    // The name is a folder: it is not replaced.
    std::filesystem::create_directories(dir / "folder.mtx");
    std::filesystem::create_directories(dir / "folder.cqm");
    std::filesystem::create_directories(dir / "folder");
    c.write(*g, dir / "folder");
    EXPECT_EQ(info(*g), c.noopen) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder")) << c.what;

    const std::string old = dir / "old";
    for (const char* ext : {"", ".mtx", ".cqm"}) put(old + ext, "old content\n");
    {
      sizelimit limit(64);
      ASSERT_TRUE(limit.set());
      c.write(*g, old);
    }
    EXPECT_EQ(info(*g), c.nowrite) << c.what;
    for (const char* ext : {"", ".mtx", ".cqm"}) EXPECT_EQ(slurp(old + ext), "old content\n") << c.what << ext;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3) << c.what << ": a temporary file was left";
  }
}

TEST(UserFiles, ExportOfAnEmptyListWritesNothing) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->paths.chapname = dir / "none.chp";
  g->paths.psname = dir / "none.psc";
  infomsg(*g, " before", false);
  writechapters(*g);
  writepanscan(*g);
  EXPECT_FALSE(std::filesystem::exists(g->paths.chapname));
  EXPECT_FALSE(std::filesystem::exists(g->paths.psname));
  EXPECT_EQ(info(*g), " before");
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
  for (const auto& c : cases) EXPECT_EQ(numfield(c.v, c.w), c.text) << c.v << " in " << c.w;
}

}  // namespace
}  // namespace ostrel
