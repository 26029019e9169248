#include "platform/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel {

struct workthread::control {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;  // under m
  bool paused = false;   // under m
  bool ended = false;    // under m
  std::atomic<bool> stopflag{false};
  std::atomic<bool> pauseflag{false};
  std::atomic<int> prio{prio_normal};
  std::atomic<pid_t> tid{0};
  int basenice = 0;  // nice value of the creating thread
  std::function<void()> body;
};

namespace {

thread_local workthread::control* t_current = nullptr;

// The count of live worker threads. Detached threads may still be finishing while the process
// exits, so the count's lock is never destroyed.
struct livecount {
  std::mutex m;
  std::condition_variable cv;
  int n = 0;  // under m
};

livecount& live() {
  static livecount* l = new livecount;
  return *l;
}

void applypriority(workthread::control& c) {
  pid_t tid = c.tid.load();
  if (tid == 0) return;
  int nice = std::clamp(c.basenice - c.prio.load(), -20, 19);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);  // refusals are ignored
}

void runthread(const std::shared_ptr<workthread::control>& c) {
  std::function<void()> body;
  {
    std::unique_lock lk(c->m);
    c->cv.wait(lk, [&] { return c->started || c->stopflag.load(); });
    body = std::move(c->body);
    c->body = nullptr;
  }
  c->tid.store(gettid());
  applypriority(*c);
  t_current = c.get();
  if (!c->stopflag.load()) body();
  body = nullptr;  // whatever the routine captured is gone before the thread counts as ended
  t_current = nullptr;
  // The thread leaves the live count before it tells its waiters that it has ended, so that an
  // owner that has waited for its threads finds the count without them. What the thread does
  // after this touches only its own control block and the count, which is never destroyed.
  livecount& l = live();
  {
    std::lock_guard lk(l.m);
    --l.n;
  }
  l.cv.notify_all();
  {
    std::lock_guard lk(c->m);
    c->ended = true;
  }
  c->cv.notify_all();
}

}  // namespace

workthread workthread::create(std::function<void()> body) {
  workthread t;
  t.ctl_ = std::make_shared<control>();
  t.ctl_->body = std::move(body);
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);  // on Linux: the calling thread's nice value
  t.ctl_->basenice = errno == 0 ? nice : 0;
  {
    std::lock_guard lk(live().m);
    ++live().n;
  }
  try {
    std::thread([c = t.ctl_] { runthread(c); }).detach();
  } catch (const std::system_error&) {  // the system refused the thread: no handle
    {
      std::lock_guard lk(live().m);
      --live().n;
    }
    live().cv.notify_all();
    return {};
  }
  return t;
}

void workthread::setpriority(int prio) const {
  if (!ctl_) return;
  ctl_->prio.store(prio);
  applypriority(*ctl_);
}

void workthread::resume() const {
  if (!ctl_) return;
  {
    std::lock_guard lk(ctl_->m);
    ctl_->started = true;
    ctl_->paused = false;
    ctl_->pauseflag.store(false);
  }
  ctl_->cv.notify_all();
}

void workthread::pause() const {
  if (!ctl_) return;
  std::lock_guard lk(ctl_->m);
  ctl_->paused = true;
  ctl_->pauseflag.store(true);
}

void workthread::stop() const {
  if (!ctl_) return;
  {
    std::lock_guard lk(ctl_->m);
    ctl_->stopflag.store(true);
  }
  ctl_->cv.notify_all();
}

void workthread::wait() const {
  if (!ctl_) return;
  std::unique_lock lk(ctl_->m);
  ctl_->cv.wait(lk, [&] { return ctl_->ended; });
}

bool workthread::waitfor(int ms) const {
  if (!ctl_) return true;
  std::unique_lock lk(ctl_->m);
  return ctl_->cv.wait_for(lk, std::chrono::milliseconds(std::max(ms, 0)),
                           [&] { return ctl_->ended; });
}

bool workthread::ended() const {
  if (!ctl_) return true;
  std::lock_guard lk(ctl_->m);
  return ctl_->ended;
}

bool safepoint() {
  workthread::control* c = t_current;
  if (!c) return true;
  if (c->pauseflag.load()) {
    std::unique_lock lk(c->m);
    c->cv.wait(lk, [&] { return !c->paused || c->stopflag.load(); });
  }
  return !c->stopflag.load();
}

bool stoprequested() {
  workthread::control* c = t_current;
  return c && c->stopflag.load();
}

void stoppablesleep(int ms) {
  if (ms <= 0) return;
  workthread::control* c = t_current;
  if (!c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::unique_lock lk(c->m);
  c->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return c->stopflag.load(); });
}

int livethreads() {
  std::lock_guard lk(live().m);
  return live().n;
}

bool waitlivethreads(int ms) {
  livecount& l = live();
  std::unique_lock lk(l.m);
  return l.cv.wait_for(lk, std::chrono::milliseconds(std::max(ms, 0)), [&] { return l.n == 0; });
}

}  // namespace ostrel
