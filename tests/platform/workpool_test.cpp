// The worker pool: jobs go to the workers in the order posted, a job no worker has taken is run
// by its owner when it waits for it (so a pool of none runs everything on its owner), a stop
// request ends the pool cooperatively (the job that runs finishes, queued and later jobs are
// dropped), and a refused start leaves nothing running.
#include "platform/workpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// Every wait of these tests is bounded, so that a fault in the pool fails its test at once
// instead of hanging it: a wait for a job gives up after waitms, and a gate lets its job go
// after gatems even when the test never opened it (a test that failed before it did), so that
// the pool can still end.
constexpr int waitms = 5000;
constexpr auto gatems = std::chrono::milliseconds(15000);

// A gate that jobs wait at until the test opens it.
class gate {
 public:
  void pass() {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, gatems, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lk(m_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

workthread plainstart(std::function<void()> body, int) {
  workthread t = workthread::create(std::move(body));
  if (t) t.resume();
  return t;
}

TEST(WorkPool, AJobNoWorkerHasTakenRunsOnItsOwnerWhenWaitedFor) {
  for (int workers : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    // The gate outlives the pool, whose end waits for the jobs held at it.
    gate g;
    std::atomic<int> held{0};
    workpool pool;
    ASSERT_TRUE(pool.start(workers, plainstart, 0));
    std::vector<int> busy;  // one job per worker, held at the gate
    for (int k = 0; k < workers; ++k) busy.push_back(pool.post([&](int) { ++held, g.pass(); }));
    ASSERT_TRUE(eventually([&] { return held.load() == workers; }));
    // Every worker is held: the next jobs run on the owner as it waits for each, in its order.
    std::vector<int> ranon;
    const int a = pool.post([&](int w) { ranon.push_back(w); });
    const int b = pool.post([&](int w) { ranon.push_back(w); });
    ASSERT_TRUE(pool.wait(b, waitms));
    ASSERT_TRUE(pool.wait(a, waitms));
    EXPECT_EQ(ranon, (std::vector<int>{0, 0}));
    g.open();
    for (int t : busy) ASSERT_TRUE(pool.wait(t, waitms));
    for (int t : busy) EXPECT_FALSE(pool.dropped(t));
    // Free workers take the jobs themselves, numbered 1..workers.
    if (workers > 0) {
      std::atomic<int> worker{-1};
      const int c = pool.post([&](int w) { worker = w; });
      ASSERT_TRUE(pool.waitfor(c, waitms));
      EXPECT_GE(worker.load(), 1);
      EXPECT_LE(worker.load(), workers);
    }
    EXPECT_TRUE(pool.finish(waitms));
  }
}

TEST(WorkPool, AStopRequestFinishesTheRunningJobAndDropsTheRest) {
  gate g;
  std::atomic<bool> running{false}, finished{false};
  workpool pool;
  std::vector<workthread> threads;
  ASSERT_TRUE(pool.start(1, plainstart, 0, [&](int, workthread t) { threads.push_back(t); }));
  ASSERT_EQ(threads.size(), 1u);
  const int first = pool.post([&](int) { running = true, g.pass(), finished = true; });
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  std::atomic<int> ran{0};
  const int queued = pool.post([&](int) { ++ran; });  // the only worker is held
  for (const workthread& t : threads) t.stop();
  g.open();
  ASSERT_TRUE(pool.wait(first, waitms));
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(pool.dropped(first));
  EXPECT_TRUE(pool.waitfor(queued, waitms));
  EXPECT_TRUE(pool.dropped(queued));
  for (const workthread& t : threads) EXPECT_TRUE(t.waitfor(waitms));
  const int later = pool.post([&](int) { ++ran; });
  EXPECT_TRUE(pool.waitfor(later, 0));
  EXPECT_TRUE(pool.dropped(later));
  EXPECT_EQ(ran.load(), 0);
}

TEST(WorkPool, ARefusedStartEndsTheWorkersStarted) {
  const int before = livethreads();
  workpool pool;
  int starts = 0;
  const auto refusethird = [&](std::function<void()> body, int prio) {
    return ++starts == 3 ? workthread{} : plainstart(std::move(body), prio);
  };
  EXPECT_FALSE(pool.start(4, refusethird, 0));
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(pool.workers(), 0);
  // The two workers started have ended by the time the start returns: no wait for them here.
  EXPECT_EQ(livethreads(), before);
  const int t = pool.post([](int) {});
  EXPECT_TRUE(pool.dropped(t));
}

}  // namespace
}  // namespace ostrel
