#include "platform/workpool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ostrel {

struct workpool::state {
  struct entry {
    int ticket = 0;
    job fn;
  };
  std::mutex m;
  std::condition_variable work;  // the workers wait here for jobs
  std::condition_variable done;  // the owner waits here for its jobs
  std::deque<entry> queue;
  std::vector<uint8_t> ended{0};    // by ticket: 1 once the job has ended or was dropped
  std::vector<uint8_t> dropped{0};  // by ticket: 1 when the job never ran
  int alive = 0;          // workers started that have not ended
  bool closing = false;   // the owner ends the pool: the workers end once the queue is empty
  bool stopping = false;  // a worker was asked to stop: the pool runs nothing more

  // Under m: ends every queued job unrun.
  void dropall() {
    for (const entry& e : queue) {
      ended[static_cast<std::size_t>(e.ticket)] = 1;
      dropped[static_cast<std::size_t>(e.ticket)] = 1;
    }
    queue.clear();
  }

  // Under m: the job has ended.
  void end(int ticket) {
    ended[static_cast<std::size_t>(ticket)] = 1;
    done.notify_all();
  }
};

namespace {

void workerloop(const std::shared_ptr<workpool::state>& s, int index) {
  std::unique_lock lk(s->m);
  for (;;) {
    // Asked to stop: nothing more starts on any worker. The check follows a job's end without
    // letting go of the lock, so the owner posts nothing that could start after it.
    if (stoprequested() || s->stopping) {
      s->stopping = true;
      s->dropall();
      break;
    }
    if (s->queue.empty()) {
      if (s->closing) break;
      // Idle: the wait ends on a job, or within pollms to look at a stop request.
      s->work.wait_for(lk, std::chrono::milliseconds(workpool::pollms));
      continue;
    }
    workpool::state::entry e = std::move(s->queue.front());
    s->queue.pop_front();
    lk.unlock();
    e.fn(index);
    e.fn = nullptr;  // what the job captured is gone before it counts as ended
    lk.lock();
    s->end(e.ticket);
  }
  --s->alive;
  s->done.notify_all();
  s->work.notify_all();
}

}  // namespace

workpool::workpool() : s_(std::make_shared<state>()) {}

workpool::~workpool() { finish(); }

bool workpool::start(int n, const starter& start, int prio, const std::function<void(int, workthread)>& listed) {
  for (int k = 1; k <= n; ++k) {
    {
      std::lock_guard lk(s_->m);
      ++s_->alive;
    }
    workthread t = start([s = s_, k] { workerloop(s, k); }, prio);
    if (!t) {
      {
        std::lock_guard lk(s_->m);
        --s_->alive;
      }
      finish();
      return false;
    }
    threads_.push_back(t);
    if (listed) listed(k, t);
  }
  return true;
}

int workpool::workers() const { return static_cast<int>(threads_.size()); }

int workpool::post(job fn) {
  std::lock_guard lk(s_->m);
  const int ticket = static_cast<int>(s_->ended.size());
  s_->ended.push_back(0);
  s_->dropped.push_back(0);
  if (s_->closing || s_->stopping) {
    s_->ended.back() = s_->dropped.back() = 1;
    return ticket;
  }
  s_->queue.push_back({ticket, std::move(fn)});
  s_->work.notify_one();
  return ticket;
}

bool workpool::runqueued(int ticket) {
  std::unique_lock lk(s_->m);
  const auto queued = std::find_if(s_->queue.begin(), s_->queue.end(),
                                   [&](const state::entry& e) { return e.ticket == ticket; });
  if (queued == s_->queue.end()) return false;
  job fn = std::move(queued->fn);
  s_->queue.erase(queued);
  lk.unlock();
  fn(0);
  fn = nullptr;
  lk.lock();
  s_->end(ticket);
  return true;
}

bool workpool::wait(int ticket, int ms) {
  if (runqueued(ticket)) return true;  // no worker has taken it: the owner runs it
  if (ms >= 0) return waitfor(ticket, ms);
  std::unique_lock lk(s_->m);
  const auto t = static_cast<std::size_t>(ticket);
  if (t >= s_->ended.size()) return true;
  s_->done.wait(lk, [&] { return s_->ended[t] != 0; });
  return true;
}

bool workpool::waitfor(int ticket, int ms) {
  std::unique_lock lk(s_->m);
  const auto t = static_cast<std::size_t>(ticket);
  if (t >= s_->ended.size()) return true;
  return s_->done.wait_for(lk, std::chrono::milliseconds(std::max(ms, 0)), [&] { return s_->ended[t] != 0; });
}

bool workpool::dropped(int ticket) const {
  std::lock_guard lk(s_->m);
  const auto t = static_cast<std::size_t>(ticket);
  return t < s_->dropped.size() && s_->dropped[t] != 0;
}

bool workpool::finish(int ms) {
  {
    std::lock_guard lk(s_->m);
    s_->closing = true;
    s_->dropall();  // the owner has waited for every job it needs
  }
  s_->work.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  bool all = true;
  for (const workthread& t : threads_) {
    if (ms < 0) {
      t.wait();
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    all = t.waitfor(static_cast<int>(std::max<long long>(left.count(), 0))) && all;
  }
  threads_.clear();
  return all;
}

int usablecores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace ostrel
