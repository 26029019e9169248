#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;


TEST(Threads, CreatedSuspendedStartsOnResume) {
  std::atomic<int> ran{0};
  workthread t = workthread::create([&] { ran.store(1); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_FALSE(t.ended());
  t.resume();
  t.wait();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(t.ended());
}

TEST(Threads, StopBeforeTheStartSkipsTheRoutine) {
  std::atomic<int> ran{0};
  workthread t = workthread::create([&] { ran.store(1); });
  t.stop();
  EXPECT_TRUE(t.waitfor(2000));
  EXPECT_EQ(ran.load(), 0);
}

TEST(Threads, PauseHoldsTheThreadAtItsSafePoint) {
  std::atomic<int> steps{0};
  workthread t = workthread::create([&] {
    while (safepoint()) {
      steps.fetch_add(1);
      std::this_thread::sleep_for(100us);
    }
  });
  t.resume();
  ASSERT_TRUE(eventually([&] { return steps.load() > 10; }));
  t.pause();
  std::this_thread::sleep_for(10ms);  // let it reach its safe point
  int held = steps.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_LE(steps.load(), held + 1);
  t.resume();
  EXPECT_TRUE(eventually([&] { return steps.load() > held + 10; }));
  t.stop();
  EXPECT_TRUE(t.waitfor(2000));
}

TEST(Threads, StopEndsAPausedThread) {
  std::atomic<bool> atsafepoint{false};
  workthread t = workthread::create([&] {
    atsafepoint.store(true);
    while (safepoint()) std::this_thread::sleep_for(100us);
  });
  t.pause();  // paused before it starts: it waits at its first safe point
  t.resume();
  ASSERT_TRUE(eventually([&] { return atsafepoint.load(); }));
  t.pause();
  t.stop();
  EXPECT_TRUE(t.waitfor(2000));
}

TEST(Threads, BoundedWaitOnAThreadThatIgnoresTheStop) {
  std::atomic<bool> release{false}, running{false};
  workthread t = workthread::create([&] {
    running.store(true);
    while (!release.load()) std::this_thread::sleep_for(1ms);  // no safe point
  });
  t.resume();
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  t.stop();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.waitfor(50));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  release.store(true);
  EXPECT_TRUE(t.waitfor(2000));
}

TEST(Threads, SleepEndsEarlyOnAStop) {
  std::atomic<bool> sleeping{false};
  workthread t = workthread::create([&] {
    sleeping.store(true);
    sysclock().sleep(60000);
  });
  t.resume();
  ASSERT_TRUE(eventually([&] { return sleeping.load(); }));
  auto start = std::chrono::steady_clock::now();
  t.stop();
  EXPECT_TRUE(t.waitfor(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Threads, PriorityIsBestEffort) {
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  std::atomic<int> nice{-100};
  workthread t = workthread::create([&] { nice.store(getpriority(PRIO_PROCESS, 0)); });
  t.setpriority(prio_belownormal);  // lowering is always allowed
  t.resume();
  t.wait();
  EXPECT_EQ(nice.load(), std::min(base + 1, 19));
  workthread up = workthread::create([] {});
  up.setpriority(prio_highest);  // may be refused; the thread runs all the same
  up.resume();
  EXPECT_TRUE(up.waitfor(2000));
}

TEST(Threads, SafePointOutsideWorkersAlwaysGoesOn) {
  EXPECT_TRUE(safepoint());
  EXPECT_FALSE(stoprequested());
}

TEST(Threads, LiveThreadsAreCountedUntilTheyEnd) {
  ASSERT_TRUE(waitlivethreads(2000));
  std::atomic<bool> release{false};
  workthread a = workthread::create([&] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  a.resume();
  workthread b = workthread::create([] {});
  EXPECT_EQ(livethreads(), 2);
  EXPECT_FALSE(waitlivethreads(20));
  b.stop();
  release.store(true);
  a.close();  // dropping the handle leaves the thread running until its end
  EXPECT_TRUE(waitlivethreads(2000));
  EXPECT_EQ(livethreads(), 0);
}

// Once a wait on a thread (or its ended()) tells that it has ended, it no longer counts as live:
// an owner that has joined its threads finds the count back where it was. The window between the
// two is short, so each way of waiting is tried on many threads.
TEST(Threads, AThreadSeenEndedNoLongerCountsAsLive) {
  struct waycase {
    const char* name;
    bool (*wait)(const workthread&);
  };
  const waycase ways[] = {
      {"wait", [](const workthread& t) { return t.wait(), true; }},
      {"waitfor", [](const workthread& t) { return t.waitfor(2000); }},
      {"ended", [](const workthread& t) { return eventually([&] { return t.ended(); }); }},
  };
  ASSERT_TRUE(waitlivethreads(2000));
  for (const waycase& way : ways) {
    SCOPED_TRACE(way.name);
    for (int k = 0; k < 300; ++k) {
      workthread t = workthread::create([] {});
      t.resume();
      ASSERT_TRUE(way.wait(t));
      ASSERT_EQ(livethreads(), 0) << "thread " << k;
    }
  }
}

}  // namespace
}  // namespace ostrel
