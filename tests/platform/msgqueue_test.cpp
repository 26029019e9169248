// The message queue of a user-interface thread, with and without a window system's loop as its
// pump.
#include "platform/msgqueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

// Stands in for a window system's loop: a wait returns once woken, as the loop's wait returns
// when an event arrives.
class fakepump final : public msgpump {
 public:
  void wait() override {
    std::unique_lock lk(m_);
    ++waits_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    std::lock_guard lk(m_);
    woken_ = true;
    ++wakes_;
    cv_.notify_all();
  }
  // Blocks until the queue's thread has begun its n-th wait.
  void waitforwait(int n) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return waits_ >= n; });
  }
  int waits() {
    std::lock_guard lk(m_);
    return waits_;
  }
  int wakes() {
    std::lock_guard lk(m_);
    return wakes_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
  int waits_ = 0, wakes_ = 0;
};

message command(int id) {
  message m;
  m.kind = msgkind::command;
  m.id = id;
  return m;
}

TEST(MsgQueue, WaitsThroughItsPumpUntilAPostWakesIt) {
  msgqueue q;
  fakepump p;
  q.setpump(&p);
  // A post from another thread while the owner waits in the pump.
  std::thread poster([&] {
    p.waitforwait(1);
    q.post(command(5));
  });
  message m;
  ASSERT_TRUE(q.get(m));
  poster.join();
  EXPECT_EQ(m.id, 5);
  EXPECT_EQ(p.waits(), 1);
  EXPECT_EQ(p.wakes(), 1);

  // A message already waiting is taken without entering the pump; every post wakes it.
  q.post(command(6));
  q.post(command(7));
  ASSERT_TRUE(q.get(m));
  EXPECT_EQ(m.id, 6);
  ASSERT_TRUE(q.get(m));
  EXPECT_EQ(m.id, 7);
  EXPECT_EQ(p.waits(), 1);
  EXPECT_EQ(p.wakes(), 3);

  // Without the pump the queue waits on its own again; the quit message ends the loop.
  q.setpump(nullptr);
  std::thread quitter([&] { q.postquit(3); });
  EXPECT_FALSE(q.get(m));
  quitter.join();
  EXPECT_EQ(m.value, 3);
  EXPECT_EQ(p.wakes(), 3);
}

}  // namespace
}  // namespace ostrel
