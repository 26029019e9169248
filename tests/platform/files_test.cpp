#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

class Files : public ::testing::Test {
 protected:
  std::string path(const std::string& n) const { return dir_ / n; }
  static std::string slurp(const std::string& n) {
    std::ifstream f(n, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  tempdir dir_;
};

TEST_F(Files, DirectRecordsAtLargeOffsets) {
  file f;
  ASSERT_TRUE(f.open(path("QV01.dbs"), openmode::directnew, 8192));
  std::vector<uint8_t> rec(8192), back(8192);
  // Record 600000 starts beyond 4 GiB: the offset must not wrap at 32 bits.
  for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{600000}}) {
    for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7 + n);
    ASSERT_TRUE(f.writerec(n, rec)) << n;
  }
  EXPECT_EQ(filebytes(path("QV01.dbs")), int64_t{600000} * 8192);
  for (int64_t n : {int64_t{600000}, int64_t{1}, int64_t{2}}) {
    ASSERT_TRUE(f.readrec(n, back)) << n;
    for (std::size_t i = 0; i < back.size(); i += 997) ASSERT_EQ(back[i], static_cast<uint8_t>(i * 7 + n));
  }
  EXPECT_FALSE(f.readrec(600001, back));         // beyond the end
  EXPECT_FALSE(f.readrec(0, back));              // records count from 1
  EXPECT_FALSE(f.writerec(3, std::span<const uint8_t>(rec).first(100)));  // not one record
  EXPECT_TRUE(f.close());
}

TEST_F(Files, DirectKeepsOrEmptiesAnExistingFile) {
  std::vector<uint8_t> rec(16, 0xAB), back(16);
  {
    file f;
    ASSERT_TRUE(f.open(path("s.m2v"), openmode::direct, 16));
    ASSERT_TRUE(f.writerec(1, rec));
  }
  file f;
  ASSERT_TRUE(f.open(path("s.m2v"), openmode::direct, 16));
  EXPECT_TRUE(f.readrec(1, back));
  ASSERT_TRUE(f.open(path("s.m2v"), openmode::directnew, 16));
  EXPECT_FALSE(f.readrec(1, back));
}

TEST_F(Files, TextLinesAcceptLfAndCrLf) {
  {
    std::ofstream o(path("QV.ini"), std::ios::binary);
    o << "*INFILE a.avs\r\n\r\n*BITRATE 5000\nlast without end";
  }
  file f;
  ASSERT_TRUE(f.open(path("QV.ini"), openmode::read));
  std::vector<std::string> lines;
  std::string line;
  while (f.readline(line) == readstatus::ok) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"*INFILE a.avs", "", "*BITRATE 5000", "last without end"}));
  EXPECT_EQ(f.readline(line), readstatus::end);
}

TEST_F(Files, LongLinesAndAnEmptyFile) {
  std::string big(20000, 'x');
  {
    std::ofstream o(path("big.txt"), std::ios::binary);
    o << big << "\r\n" << "y\n";
  }
  file f;
  ASSERT_TRUE(f.open(path("big.txt"), openmode::read));
  std::string line;
  ASSERT_EQ(f.readline(line), readstatus::ok);
  EXPECT_EQ(line, big);
  ASSERT_EQ(f.readline(line), readstatus::ok);
  EXPECT_EQ(line, "y");
  { std::ofstream o(path("empty.txt")); }
  ASSERT_TRUE(f.open(path("empty.txt"), openmode::read));
  EXPECT_EQ(f.readline(line), readstatus::end);
}

TEST_F(Files, WritesCreateAppendAndReportFailure) {
  file f;
  ASSERT_TRUE(f.open(path("log.txt"), openmode::create));
  EXPECT_TRUE(f.writeline("first"));
  EXPECT_TRUE(f.close());
  ASSERT_TRUE(f.open(path("log.txt"), openmode::append));
  EXPECT_TRUE(f.write("sec"));
  EXPECT_TRUE(f.writeline("ond"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(path("log.txt")), "first\nsecond\n");
  ASSERT_TRUE(f.open(path("log.txt"), openmode::create));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(path("log.txt")), "");

  // A full device refuses every write, and the writer hears of it.
  file full;
  ASSERT_TRUE(full.open("/dev/full", openmode::append));
  EXPECT_FALSE(full.writeline("lost"));
  file fulldirect;
  ASSERT_TRUE(fulldirect.open("/dev/full", openmode::direct, 8));
  std::vector<uint8_t> rec(8);
  EXPECT_FALSE(fulldirect.writerec(1, rec));

  file closed;
  EXPECT_FALSE(closed.writeline("x"));
  EXPECT_TRUE(closed.close());  // closing a file that is not open is harmless
}

TEST_F(Files, ReplaceGivesAFileItsNewContentWholeOrNotAtAll) {
  // The folder holds nothing but the file afterwards: no temporary name is left behind.
  auto names = [this] {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  };
  std::string why;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(replacefile(path("QV.ini"), "new\r\n", why)) << why;
  EXPECT_EQ(slurp(path("QV.ini")), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path("QV.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A replaced file keeps its permissions; a link stays a link to the new content.
  ASSERT_EQ(::chmod(path("QV.ini").c_str(), 0640), 0);
  ASSERT_TRUE(replacefile(path("QV.ini"), "second", why)) << why;
  EXPECT_EQ(slurp(path("QV.ini")), "second");
  ASSERT_EQ(::stat(path("QV.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::filesystem::create_symlink(path("QV.ini"), path("link.ini"));
  ASSERT_TRUE(replacefile(path("link.ini"), "third", why)) << why;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.ini")));
  EXPECT_EQ(slurp(path("QV.ini")), "third");
  EXPECT_EQ(names(), (std::vector<std::string>{"QV.ini", "link.ini"}));

  // A folder of that name, a folder that is a file, a folder that is not there.
  std::filesystem::create_directory(path("sub"));
  EXPECT_FALSE(replacefile(path("sub"), "x", why));
  EXPECT_EQ(why, "not a regular file");
  EXPECT_FALSE(replacefile(path("QV.ini/inner"), "x", why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(replacefile(path("none/QV.ini"), "x", why));
  EXPECT_EQ(names(), (std::vector<std::string>{"QV.ini", "link.ini", "sub"}));

  // A write that fails half way (here at the file-size limit) leaves the old content whole.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldsig)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = replacefile(path("QV.ini"), std::string(10000, 'x'), why);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldsig);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(slurp(path("QV.ini")), "third");
  EXPECT_EQ(names(), (std::vector<std::string>{"QV.ini", "link.ini", "sub"}));
}

TEST_F(Files, ExistenceRemovalAndNamesKeepTheirCase) {
  { std::ofstream o(path("Clip.AVS")); }
  EXPECT_TRUE(fileexists(path("Clip.AVS")));
  EXPECT_FALSE(fileexists(path("clip.avs")));
  file f;
  EXPECT_FALSE(f.open(path("clip.avs"), openmode::read));
  EXPECT_TRUE(removefile(path("Clip.AVS")));
  EXPECT_FALSE(removefile(path("Clip.AVS")));
  EXPECT_EQ(filebytes(path("Clip.AVS")), -1);
}

// A file that a holder made new is its own until it is renamed into place: a holder that lets it
// go before (released, ended, the holder it was moved to ended) removes it; one renamed into place
// stays. A name already taken, by a file or by a link (to a file or to none), is refused and left
// as it is: nothing is opened through it, nothing made where a link leads.
TEST_F(Files, ANewFileIsItsHoldersUntilItIsPlaced) {
  const std::string made = path("out.m2v.tmp1-0"), placed = path("out.m2v");
  const struct {
    const char* name;
    void (*end)(filelock& holder, const std::string& to);
    bool stays;  // at the name it was renamed to
  } cases[] = {
      {"released", [](filelock& l, const std::string&) { l.release(); }, false},
      {"holder ended", [](filelock&, const std::string&) {}, false},
      {"moved to another holder, which ended",
       [](filelock& l, const std::string& to) {
         filelock second = std::move(l);
         l.release();  // the first, moved from, lets nothing go
         EXPECT_TRUE(fileexists(to + ".tmp1-0"));
       },
       false},
      {"renamed into place", [](filelock& l, const std::string& to) { ASSERT_TRUE(l.renameheld(to)); l.release(); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      filelock holder;
      ASSERT_EQ(holder.takenew(made), filelock::status::taken);
      c.end(holder, placed);
    }
    EXPECT_FALSE(fileexists(made));
    EXPECT_EQ(fileexists(placed), c.stays);
    std::filesystem::remove(placed);
  }

  { std::ofstream(path("planted"), std::ios::binary) << "planted"; }
  std::filesystem::create_symlink(path("planted"), path("tofile"));
  std::filesystem::create_symlink(path("missing"), path("tonone"));
  for (const char* name : {"planted", "tofile", "tonone"}) {
    SCOPED_TRACE(name);
    filelock holder;
    EXPECT_EQ(holder.takenew(path(name)), filelock::status::refused);
    EXPECT_EQ(holder.error(), EEXIST);
    EXPECT_FALSE(holder.held());
  }
  EXPECT_EQ(slurp(path("planted")), "planted");
  EXPECT_TRUE(std::filesystem::is_symlink(path("tofile")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("tonone")));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// A list written over can be given back what it held: the bytes read from its start whatever the
// mode it was opened in, written back and the file cut after them.
TEST_F(Files, AFileWrittenOverGetsItsContentBack) {
  const std::string old = "the old frame log\n" + std::string(100000, 'x') + "\n";
  { std::ofstream(path("framelog.txt"), std::ios::binary) << old; }
  file f;
  ASSERT_TRUE(f.open(path("framelog.txt"), openmode::rewrite));
  std::string kept;
  ASSERT_TRUE(f.contents(kept));
  EXPECT_EQ(kept, old);
  ASSERT_TRUE(f.writeline(" frame  type"));
  ASSERT_TRUE(f.truncatehere());
  EXPECT_EQ(slurp(path("framelog.txt")), " frame  type\n");
  ASSERT_TRUE(f.putback(kept));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(slurp(path("framelog.txt")), old);
}

}  // namespace
}  // namespace ostrel
