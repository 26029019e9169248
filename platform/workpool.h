// A fixed set of worker threads, started once and then handed jobs one after the other.
//
// The owner starts the workers (through its own thread starter, so that tests can watch or refuse
// each start), posts jobs and waits for them by ticket, and ends the workers when it is done.
// Urgent jobs go before every queued ordinary one. While the owner is not waiting for ordinary
// jobs, one worker is kept for the urgent jobs: ordinary jobs run on the others only, so an urgent
// job (the next link of a chain the owner follows) never waits behind ordinary ones. A worker of a
// pool of one runs ordinary jobs only while the owner waits for them.
//
// Workers look at their stop request between jobs (within `pollms` when idle): once one is asked
// to stop, the pool starts nothing more: each worker finishes the job it runs and ends, every job
// still queued or posted later is dropped (its wait returns, `dropped` tells).
// No thread is ever killed; all shared state is under the pool's lock.
#pragma once

#include <functional>
#include <memory>

#include "platform/threads.h"

namespace ostrel {

class workpool {
 public:
  using starter = std::function<workthread(std::function<void()> body, int prio)>;
  // The job's body gets the index of the worker that runs it, 1..workers.
  using job = std::function<void(int worker)>;

  workpool();
  ~workpool();  // ends the workers (finish)
  workpool(const workpool&) = delete;
  workpool& operator=(const workpool&) = delete;

  // Starts n workers at priority prio through `start`; `listed` is told each worker's handle by
  // index (1..n) as it starts. False when a start is refused: the workers started so far are
  // ended again.
  bool start(int n, const starter& start, int prio, const std::function<void(int, workthread)>& listed = {});
  int workers() const;

  // Queues a job; its ticket (from 1) for wait. A job posted when no worker is left is dropped.
  int post(job fn, bool urgent);
  // Waits until the job has ended or was dropped. The owner waits for ordinary jobs (urgent =
  // false) with every worker free to run them.
  void wait(int ticket, bool urgent);
  // Waits at most ms milliseconds; true when the job has ended or was dropped.
  bool waitfor(int ticket, int ms);
  bool dropped(int ticket) const;

  // Ends the workers once the queue is empty and waits for them (at most ms milliseconds; a
  // negative ms waits as long as they take). True when every worker has ended; a worker still
  // running after a bounded wait is left to end by itself (it holds the pool's state, not the
  // pool).
  bool finish(int ms = -1);

  static constexpr int pollms = 20;

  struct state;

 private:
  std::shared_ptr<state> s_;
  std::vector<workthread> threads_;
};

// The processors this process may run on (its affinity mask), at least 1.
int usablecores();

}  // namespace ostrel
