// A file that a lock made, whose lock it then could not take: flock() is interposed in this
// program, so that in the moment between the file's making and its lock another opener can take
// the lock through an open file of its own (a real holder: the lock is then busy), or the system
// can refuse locks, after another opener has written to the file or not.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/files.h"
#include "tests/support/testutil.h"

namespace {

// What happens at the next flock() before the C library's takes the lock: nothing, another
// opener's lock, or the system's refusal (ENOLCK) with or without another opener's write first.
enum class before { nothing, held, refused, writtenrefused };
before g_next = before::nothing;
int g_other = -1;  // the other opener's open file, while it holds the lock

}  // namespace

extern "C" int flock(int fd, int operation) {
  using flockfn = int (*)(int, int);
  static const flockfn real = reinterpret_cast<flockfn>(::dlsym(RTLD_NEXT, "flock"));
  const before now = std::exchange(g_next, before::nothing);
  if (now != before::nothing) {
    // The same file opened again: an open file of its own, as another process has it.
    g_other = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (now == before::held && (g_other < 0 || real(g_other, LOCK_EX | LOCK_NB) != 0)) return -1;
    if (now == before::writtenrefused && ::write(g_other, "x", 1) != 1) return -1;
    if (now != before::held) {
      errno = ENOLCK;
      return -1;
    }
  }
  return real(fd, operation);
}

namespace ostrel {
namespace {

// Both ways of making a file for a lock agree: the file stays where another opener holds its
// lock (it is theirs, and the name still names the file they hold) or has written to it, and is
// removed where the system refuses locks and it is still the empty file made.
TEST(LockRace, AFileMadeForALockThatCannotBeTakenStaysWhereAnotherHasIt) {
  const tempdir dir;
  const struct {
    const char* name;
    bool isnew;  // takenew(), else take() of a missing name
    before other;
    filelock::status got;
    bool kept;
  } cases[] = {
      {"take: held by another", false, before::held, filelock::status::busy, true},
      {"takenew: held by another", true, before::held, filelock::status::busy, true},
      {"take: locks refused", false, before::refused, filelock::status::refused, false},
      {"takenew: locks refused", true, before::refused, filelock::status::refused, false},
      {"take: locks refused, written by another", false, before::writtenrefused, filelock::status::refused, true},
      {"takenew: locks refused, written by another", true, before::writtenrefused, filelock::status::refused, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir / "out.m2v.tmp1-0";
    filelock lock;
    g_next = c.other;
    EXPECT_EQ(c.isnew ? lock.takenew(name) : lock.take(name, true), c.got);
    EXPECT_FALSE(lock.held());
    ASSERT_GE(g_other, 0);
    struct stat theirs{}, there{};
    ASSERT_EQ(::fstat(g_other, &theirs), 0);
    EXPECT_EQ(::stat(name.c_str(), &there) == 0 && there.st_ino == theirs.st_ino && there.st_dev == theirs.st_dev,
              c.kept);
    if (c.other == before::held) {
      filelock probe;  // the other opener still holds it
      EXPECT_EQ(probe.take(name, false), filelock::status::busy);
    }
    ::close(g_other);
    g_other = -1;
    ::unlink(name.c_str());
  }
}

}  // namespace
}  // namespace ostrel
