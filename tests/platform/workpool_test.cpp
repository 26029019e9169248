// The worker pool: urgent jobs never wait behind ordinary ones, a pool of one runs ordinary jobs
// only while its owner waits for them, a stop request ends the pool cooperatively (the job that
// runs finishes, queued and later jobs are dropped), and a refused start leaves nothing running.
#include "platform/workpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// A gate that jobs wait at until the test opens it.
class gate {
 public:
  void pass() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return open_; });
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

TEST(WorkPool, UrgentJobsKeepAWorkerOfTheirOwn) {
  struct shape {
    int workers;
    int ordinary;  // ordinary jobs posted ahead of the urgent one, each held at the gate
    int running;   // how many of them may run before the owner waits for them
  };
  for (const shape& c : {shape{2, 2, 1}, shape{4, 5, 3}, shape{1, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers");
    workpool pool;
    ASSERT_TRUE(pool.start(c.workers, plainstart, 0));
    gate g;
    std::atomic<int> started{0};
    std::vector<int> tickets;
    for (int k = 0; k < c.ordinary; ++k)
      tickets.push_back(pool.post([&](int) { ++started, g.pass(); }, false));
    // The urgent job runs while every ordinary job that could start is held at the gate.
    std::atomic<int> worker{0};
    const int urgent = pool.post([&](int w) { worker = w; }, true);
    EXPECT_TRUE(pool.waitfor(urgent, 10000));
    EXPECT_GE(worker.load(), 1);
    EXPECT_LE(worker.load(), c.workers);
    EXPECT_TRUE(eventually([&] { return started.load() == c.running; }));
    EXPECT_EQ(started.load(), c.running);
    // Once the owner waits for the ordinary jobs, every worker takes them.
    g.open();
    for (int t : tickets) pool.wait(t, false);
    EXPECT_EQ(started.load(), c.ordinary);
    for (int t : tickets) EXPECT_FALSE(pool.dropped(t));
    EXPECT_TRUE(pool.finish(10000));
  }
}

TEST(WorkPool, AStopRequestFinishesTheRunningJobAndDropsTheRest) {
  workpool pool;
  std::vector<workthread> threads;
  ASSERT_TRUE(pool.start(1, plainstart, 0, [&](int, workthread t) { threads.push_back(t); }));
  ASSERT_EQ(threads.size(), 1u);
  gate g;
  std::atomic<bool> running{false}, finished{false};
  const int first = pool.post([&](int) { running = true, g.pass(), finished = true; }, true);
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  std::atomic<int> ran{0};
  const int queued = pool.post([&](int) { ++ran; }, false);  // held back: the owner does not wait
  for (const workthread& t : threads) t.stop();
  g.open();
  pool.wait(first, true);
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(pool.dropped(first));
  EXPECT_TRUE(pool.waitfor(queued, 10000));
  EXPECT_TRUE(pool.dropped(queued));
  for (const workthread& t : threads) EXPECT_TRUE(t.waitfor(10000));
  const int later = pool.post([&](int) { ++ran; }, true);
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
  EXPECT_TRUE(eventually([&] { return livethreads() == before; }));
  const int t = pool.post([](int) {}, true);
  EXPECT_TRUE(pool.dropped(t));
}

}  // namespace
}  // namespace ostrel
