// The process priority classes of the set-up and the dialog: every thread of the process, and
// the threads it starts later, run at the class's nice level.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/process.h"

namespace ostrel {
namespace {

// In a child process, so that the test process keeps its own priority.
TEST(ProcessPriority, EveryThreadGetsTheClass) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::atomic<int> threadnice{-100};
    std::atomic<bool> go{false};
    std::thread t([&] {  // already running when the class changes
      while (!go.load()) std::this_thread::yield();
      errno = 0;
      threadnice = ::getpriority(PRIO_PROCESS, 0);
    });
    const bool ok = setprocpriority(pclass_belownormal);
    go = true;
    t.join();
    errno = 0;
    const int mine = ::getpriority(PRIO_PROCESS, 0);
    ::_exit(ok && mine == 10 && threadnice == 10 && !setprocpriority(12345) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ostrel
