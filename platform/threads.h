// Worker threads: created suspended, best-effort priorities, cooperative pause and stop.
//
// A thread is never suspended or killed from outside. Instead its owner asks it to pause or to
// stop, and the thread's own code honours the request at safe points (`safepoint()`), where it
// holds no lock and leaves no record half written. A stop is followed by a bounded wait, so an
// owner never hangs on a thread that does not reach a safe point in time.
#pragma once

#include <functional>
#include <memory>

namespace ostrel {

// Thread priorities on the scale the programs use; each step is one nice level relative to the
// creating thread. Raising a priority needs a privilege; a refusal is ignored.
enum threadprio : int {
  prio_lowest = -2,
  prio_belownormal = -1,
  prio_normal = 0,
  prio_abovenormal = 1,
  prio_highest = 2,
};

// A handle to a worker thread. Copies refer to the same thread; an empty handle is "no thread".
// Dropping every handle does not stop the thread.
class workthread {
 public:
  workthread() = default;

  // Creates the thread suspended: `body` starts when resume() is first called. An empty handle
  // when the system cannot start another thread.
  static workthread create(std::function<void()> body);

  explicit operator bool() const { return static_cast<bool>(ctl_); }

  void setpriority(int prio) const;  // before or after the start; best effort
  void resume() const;               // starts the thread, or ends a pause
  void pause() const;                // the thread waits at its next safe point
  void stop() const;                 // asks the thread to stop at its next safe point
  void wait() const;                 // until the thread has ended
  bool waitfor(int ms) const;        // at most ms milliseconds; true when the thread has ended
  bool ended() const;
  void close() { ctl_.reset(); }     // forgets the thread (it goes on running)

  struct control;

 private:
  std::shared_ptr<control> ctl_;
};

// For the running thread's own code: waits while its owner has paused it; returns false when it
// was asked to stop (the caller winds down). Always true outside worker threads.
bool safepoint();

// True when the running worker thread was asked to stop.
bool stoprequested();

// Sleeps ms milliseconds; in a worker thread a stop request ends the sleep early.
void stoppablesleep(int ms);

// Worker threads that have been created and have not ended yet. A thread that a wait or ended()
// has seen end is no longer counted.
int livethreads();

// Waits up to ms milliseconds until no worker thread is left; true when none is.
bool waitlivethreads(int ms);

}  // namespace ostrel
