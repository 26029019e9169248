// Sleeping and the two clocks of the progress displays.
//
// Clock values are single-precision seconds taken from the local time of day; a difference to an
// origin that comes out negative means midnight has passed, and a day is added.
#pragma once

#include <atomic>
#include <mutex>

namespace ostrel {

// Sleeps `ms` milliseconds (a negative count returns at once). In a worker thread a stop request
// ends the sleep early.
void sleepms(int ms);

// The local time of day in seconds: 3600 h + 60 m + s + ms / 1000.
float daysecs();

// Seconds from `origin` (a time of day) to now, with the midnight rule.
float secsince(float origin);

// The wall clock and the pass clock of one run.
class runclock {
 public:
  // Seconds since the first call, which fixes the origin (the program start).
  float wallsecs();

  // Seconds since the pass origin less the paused seconds; `restart` first makes now the origin
  // and then gives the seconds since it without subtracting the pause.
  float passsecs(bool restart, float pausedsecs);

 private:
  std::once_flag wallset_;
  std::atomic<float> wallorigin_{0.0f};
  std::atomic<float> passorigin_{0.0f};
};

}  // namespace ostrel
