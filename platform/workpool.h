// A fixed set of worker threads, started once and then handed jobs one after the other.
//
// The owner starts the workers (through its own thread starter, so that tests can watch or refuse
// each start), posts jobs, which the workers take in the order posted, and waits for them by
// ticket. A job that no worker has taken yet when its owner waits for it is run by the owner
// itself: a wait never waits for a free worker, and a pool of no workers runs every job on its
// owner when waited for.
//
// Workers look at their stop request between jobs (within `pollms` when idle): once one is asked
// to stop, the pool starts nothing more: each worker finishes the job it runs and ends, every job
// still queued or posted later is dropped (its wait returns, `dropped` tells). No thread is ever
// killed; all shared state is under the pool's lock.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/threads.h"

namespace ostrel {

class workpool {
 public:
  using starter = std::function<workthread(std::function<void()> body, int prio)>;
  // The job's body gets the number of the worker that runs it, 1..workers, or 0 on the owner.
  using job = std::function<void(int worker)>;

  workpool();
  ~workpool();  // ends the workers (finish)
  workpool(const workpool&) = delete;
  workpool& operator=(const workpool&) = delete;

  // Starts n workers (0 or more) at priority prio through `start`; `listed` is told each worker's
  // handle by number (1..n) as it starts. False when a start is refused: the workers started so
  // far are ended again and the pool takes no more jobs.
  bool start(int n, const starter& start, int prio, const std::function<void(int, workthread)>& listed = {});
  int workers() const;

  // Queues a job; its ticket (from 1) for the waits. A job posted once the pool was asked to stop
  // or has finished is dropped.
  int post(job fn);
  // Waits until the job has ended or was dropped; a job still queued is taken off the queue and
  // run on the calling thread. With ms 0 or more the wait for a worker's job ends after at most ms
  // milliseconds (tests bound their waits so); false when the job is still running then.
  bool wait(int ticket, int ms = -1);
  // Runs the job on the calling thread when no worker has taken it yet; false when one has (or
  // it has ended or was dropped).
  bool runqueued(int ticket);
  // Waits at most ms milliseconds, running nothing itself; true when the job has ended or was
  // dropped.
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
