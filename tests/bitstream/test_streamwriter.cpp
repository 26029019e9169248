// The stream writer: accepted GOPs assembled into the output file in whole records, the end of the
// file, the growth of the assembly buffer, and the fatal path of a failed write.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/core/encrun.h"
#include "encoder/core/stagedone.h"
#include "encoder/app/stagemachine.h"
#include "encoder/bitstream/m2vwrite.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using bytes = std::vector<uint8_t>;

// The log line of a fatal error that leaves the stream in `dir` incomplete.
std::string incompleteline(const tempdir& dir, std::string_view error) {
  return " *** ERROR, " + std::string(error) + ", the stream " + (dir / "out.m2v") + " is incomplete\n";
}

// Distinct bytes for every piece, so that a piece out of place or twice shows.
bytes pattern(std::size_t n, uint32_t seed) {
  bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

bytes slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A run as the set-up leaves it for the writer: the output open on unit 21, the initial
// assembly buffer, picture contexts 1..slots.
class writerrun {
 public:
  explicit writerrun(const std::string& out, int slots = 37) {
    run->job.dialogrun = false;
    run->flags.seqendcode = true;
    run->mem.streambuf.assign(streambufbytes, 0);
    run->mem.ctx.resize(static_cast<std::size_t>(slots) + 1);
    EXPECT_TRUE(run->files[encunit::stream].open(out, openmode::directnew, m2vrecbytes));
  }

  // The coded picture of context slot k, with the cursor's slack after it.
  void picture(int slot, const bytes& b) {
    picctx& c = run->mem.ctx[static_cast<std::size_t>(slot)];
    c.stream.assign(b.begin(), b.end());
    c.stream.resize(b.size() + 3, 0xEE);
    c.streambyte = static_cast<int32_t>(b.size());
    c.streambit = 0;
  }

  void headers(const bytes& b) {
    ASSERT_LE(b.size(), hb.bytes.size());
    hb.reset();
    std::copy(b.begin(), b.end(), hb.bytes.begin());
    hb.bp.byte = static_cast<int32_t>(b.size());
  }

  std::unique_ptr<encrun> run = std::make_unique<encrun>();
  hdrbuf hb;
};

// One GOP: header bytes, the temporal references in coding order, the list (entries of trefs by
// coding position, from 1) and the picture sizes by coding position.
struct gopspec {
  std::size_t header;
  std::vector<int> trefs;
  std::vector<int> list;
  std::vector<std::size_t> sizes;
};

// Writes the GOPs and the end; returns the bytes the file must hold.
bytes writegops(writerrun& w, const std::vector<gopspec>& gops, std::vector<int64_t>* sizesbefore = nullptr) {
  bytes expect;
  uint32_t seed = 1;
  for (const gopspec& g : gops) {
    const bytes head = pattern(g.header, seed++);
    w.headers(head);
    expect.insert(expect.end(), head.begin(), head.end());
    std::vector<bytes> pics(g.list.size());
    for (std::size_t i = 0; i < g.list.size(); ++i) {
      pics[i] = pattern(g.sizes[i], seed++);
      w.picture(g.trefs[static_cast<std::size_t>(g.list[i] - 1)] + 1, pics[i]);
    }
    for (const bytes& p : pics) expect.insert(expect.end(), p.begin(), p.end());
    m2vwrite(*w.run, w.hb, g.list, g.trefs, false);
    if (sizesbefore) sizesbefore->push_back(filebytes(w.run->files[encunit::stream].name()));
  }
  m2vwrite(*w.run, w.hb, {}, {}, true);
  return expect;
}

TEST(StreamWriter, GopsBecomeTheExactStream) {
  const struct {
    const char* name;
    bool endcode;
    std::vector<gopspec> gops;
  } cases[] = {
      {"three GOPs in coding order",
       true,
       {{140, {2, 0, 1, 5, 3, 4}, {1, 2, 3, 4, 5, 6}, {9000, 2100, 1900, 5000, 1700, 1600}},
        {120, {0, 3, 1, 2}, {1, 2, 3, 4}, {12000, 4000, 800, 900}},
        {140, {0}, {1}, {333}}}},
      {"a list that reorders the entries",
       true,
       {{100, {2, 0, 1}, {3, 1, 2}, {5000, 7000, 300}}}},
      {"a stream of exactly two records: only the end code follows",
       true,
       {{100, {0, 1}, {1, 2}, {10000, 16384 - 10100}}}},
      {"*NOSEQ_ENDCODE: the file ends with the last picture",
       false,
       {{100, {0, 1}, {1, 2}, {10000, 16384 - 10100}}, {90, {0}, {1}, {4321}}}},
      {"*NOSEQ_ENDCODE on a whole number of records: no tail at all",
       false,
       {{100, {0, 1}, {1, 2}, {10000, 16384 - 10100}}}},
      {"empty pictures and a GOP that fills a record exactly", true,
       {{1000, {0, 1}, {1, 2}, {0, 7192}}, {50, {0}, {1}, {0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    writerrun w(dir / "out.m2v");
    w.run->flags.seqendcode = c.endcode;
    std::vector<int64_t> sizes;
    bytes expect = writegops(w, c.gops, &sizes);
    // Until the end the file holds whole records only.
    for (int64_t s : sizes) EXPECT_EQ(s % m2vrecbytes, 0) << s;
    if (c.endcode) expect.insert(expect.end(), {0x00, 0x00, 0x01, 0xB7});
    EXPECT_EQ(w.run->files[encunit::stream].close(), true);
    const bytes got = slurp(dir / "out.m2v");
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    EXPECT_EQ(w.run->m2v.streambits, c.endcode ? 32 : 0);
    EXPECT_FALSE(w.run->job.fatal());
  }
}

TEST(StreamWriter, AGopLargerThanTheBufferGrowsIt) {
  tempdir dir;
  writerrun w(dir / "big.m2v");
  const std::size_t big = streambufbytes + 123457;
  const bytes expect = writegops(w, {{200, {0, 1}, {1, 2}, {big, 1000}}, {150, {0}, {1}, {5000}}});
  // Grown once, to the GOP's size and the headroom, and kept for the smaller GOP after it.
  EXPECT_EQ(w.run->mem.streambuf.size(), 200 + big + 1000 + streambufheadroom);
  w.run->files[encunit::stream].close();
  bytes got = slurp(dir / "big.m2v");
  ASSERT_EQ(got.size(), expect.size() + 4);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin()));
}

TEST(StreamWriter, ResetStartsTheFileAtRecordOne) {
  tempdir dir;
  writerrun w(dir / "out.m2v");
  const bytes first = writegops(w, {{100, {0}, {1}, {20000}}});
  // A second pass that writes the stream starts over: record 1, empty record buffer.
  m2vreset(w.run->m2v);
  const bytes second = writegops(w, {{100, {0}, {1}, {9000}}});
  w.run->files[encunit::stream].close();
  const bytes got = slurp(dir / "out.m2v");
  // Records 1 and 2 are rewritten; the first pass's longer tail stays behind them.
  ASSERT_GE(got.size(), second.size() + 4);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), got.begin()));
  EXPECT_EQ(w.run->m2v.next, 2);
}

// A child process writes under a file-size limit with SIGXFSZ ignored (writes beyond the limit
// fail with EFBIG), as a silent run whose first stage writes the GOPs and, when they got through,
// ends the stream. Returns the child's exit code; the stream and the log are left in `dir`.
// Without `fork` the calling process is that child and gets the run's exit code.
int writeunderlimit(const tempdir& dir, rlim_t limit, const std::vector<gopspec>& gops, bool fork = true) {
  std::fflush(nullptr);
  const pid_t pid = fork ? ::fork() : 0;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(90);
    writerrun w(dir / "out.m2v");
    if (!w.run->files[encunit::log].open(dir / "enc.log", openmode::append)) ::_exit(91);
    encrun& run = *w.run;
    encstages st{
        [](stagerec& rec) { rec.result = 0; },
        [&run](stagerec& rec) { stagedone(run, rec); },
        [&](stagerec& rec) {
          writegops(w, gops);
          run.job.storecommand(cmd_end);
          rec.result = 0;
        },
        [](stagerec&) {},
        [&run](stagerec& rec) { encdone(run, rec); },
    };
    const int code = runsilent(run, st);
    if (!fork) return code;
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed write names the stream it leaves incomplete.
TEST(StreamWriter, AFailedWriteTakesTheFatalPath) {
  const struct {
    const char* name;
    rlim_t limit;
    std::size_t picture;
    int exitcode;
    int64_t filesize;
    bool failed;
  } cases[] = {
      {"a record in the middle of the GOP", 16384, 40000, 1, 16384, true},
      {"the tail after the last record", 8192, 8192 + 100 - 60, 1, 8192, true},
      {"the end code, cut short", 8192 + 2, 8192 - 60, 1, 8192 + 2, true},
      {"room for everything", 1 << 20, 40000, 0, 60 + 40000 + 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    const int code = writeunderlimit(dir, c.limit, {{60, {0}, {1}, {c.picture}}});
    EXPECT_EQ(code, c.exitcode);
    EXPECT_EQ(filebytes(dir / "out.m2v"), c.filesize);
    const bytes log = slurp(dir / "enc.log");
    // The line names the output and the system's reason.
    const std::string want =
        incompleteline(dir, "can't write to output file " + (dir / "out.m2v") + " (File too large), aborting...");
    EXPECT_EQ(std::string(log.begin(), log.end()), c.failed ? want : "");
  }
}

// The byte offset at which the next write into any file fails once with EIO (-1: none). Only the
// child processes of `writefailingonce` set it.
std::atomic<int64_t> g_failonceat{-1};

}  // namespace
}  // namespace ostrel

// The test program's own pwrite: forwards to the C library's, except for the one write that
// `g_failonceat` names, which fails alone; every write before and after it goes through.
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  using fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const fn real = reinterpret_cast<fn>(::dlsym(RTLD_NEXT, "pwrite"));
  int64_t armed = at;
  if (ostrel::g_failonceat.compare_exchange_strong(armed, -1)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, n, at);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

namespace ostrel {
namespace {

// As `writeunderlimit`, without a limit: the one write at byte `failat` of the stream fails.
int writefailingonce(const tempdir& dir, int64_t failat, const std::vector<gopspec>& gops) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_failonceat.store(failat);
    ::_exit(writeunderlimit(dir, RLIM_INFINITY, gops, false));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One write fails alone, every later write would succeed: the run ends with the fatal error at
// that write and writes nothing after it.
TEST(StreamWriter, AWriteThatFailsAloneEndsTheRunThere) {
  // Two GOPs: the first fills records 1 to 4 and leaves 60 + 40000 - 4 x 8192 bytes; the second
  // fills records 5 and 6; the tail holds the rest and the end code.
  const std::vector<gopspec> gops = {{60, {0}, {1}, {40000}}, {60, {0}, {1}, {10000}}};
  const int64_t rec = 8192, total = 60 + 40000 + 60 + 10000 + 4;
  const struct {
    const char* name;
    int64_t failat;
    int exitcode;
    int64_t filesize;
    bool failed;
  } cases[] = {
      {"record 2, in the middle of the first GOP", rec, 1, rec, true},
      {"record 5, the first of the second GOP", 4 * rec, 1, 4 * rec, true},
      {"the tail", 6 * rec, 1, 6 * rec, true},
      {"no write fails", -1, 0, total, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    EXPECT_EQ(writefailingonce(dir, c.failat, gops), c.exitcode);
    EXPECT_EQ(filebytes(dir / "out.m2v"), c.filesize);
    const bytes log = slurp(dir / "enc.log");
    const std::string want =
        incompleteline(dir, "can't write to output file " + (dir / "out.m2v") + " (Input/output error), aborting...");
    EXPECT_EQ(std::string(log.begin(), log.end()), c.failed ? want : "");
  }
}

// The address space of the process now, in bytes.
std::size_t addressspace() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0;
  f >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(StreamWriter, ABufferThatCannotGrowTakesTheFatalPath) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtimes need an unlimited address space";
#else
  tempdir dir;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    writerrun w(dir / "out.m2v");
    if (!w.run->files[encunit::log].open(dir / "enc.log", openmode::append)) ::_exit(91);
    w.headers(pattern(100, 1));
    w.picture(1, pattern(16 << 20, 2));
    // Room for little more than the released initial buffer: the 16 MB the GOP needs are not.
    const std::size_t cap = addressspace() + (2 << 20);
    const rlimit lim{cap, cap};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(90);
    const int list[] = {1}, trefs[] = {0};
    m2vwrite(*w.run, w.hb, list, trefs, false);
    const bool ok = w.run->job.fatal() && w.run->flags.fatalio.load() &&
                    w.run->job.command() == cmd_fatal && w.run->m2v.next == 1 && w.run->m2v.fill == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const bytes log = slurp(dir / "enc.log");
  EXPECT_EQ(std::string(log.begin(), log.end()),
            incompleteline(dir, "can't expand memory for stream buffer, aborting..."));
  EXPECT_EQ(filebytes(dir / "out.m2v"), 0);
#endif
}

}  // namespace
}  // namespace ostrel
