// The time of day, the process's CPU time and sleeping, behind one replaceable clock.
//
// Every timed wait of the programs (countdowns, displays, pass clocks) goes through the clock in
// force, so tests install a fake clock whose sleeps return at once and advance its time.
#pragma once

namespace ostrel {

// A local time of day.
struct daytime {
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
};

class clocksource {
 public:
  virtual ~clocksource() = default;
  virtual daytime now() = 0;          // local time of day
  virtual double cpuseconds() = 0;    // CPU time of the process so far
  virtual void sleep(int ms) = 0;     // ms >= 0
};

// The clock in force: the system clock unless a test installed another one.
clocksource& sysclock();

// Installs a clock (nullptr: the system clock again). Not meant to be switched while other
// threads use the clock.
void setclock(clocksource* c);

// Installs a clock for the lifetime of the object.
class scopedclock {
 public:
  explicit scopedclock(clocksource& c) { setclock(&c); }
  ~scopedclock() { setclock(nullptr); }
  scopedclock(const scopedclock&) = delete;
  scopedclock& operator=(const scopedclock&) = delete;
};

}  // namespace ostrel
