/*
 * Time-of-day clocks in seconds: daysecs reads the system clock, and secsince measures from an
 * origin. runclock keeps atomic origins for its wall and pass clocks.
 */
#include "common/clocks.h"

#include "platform/clock.h"

namespace ostrel {

void sleepms(int ms) {
  if (ms < 0) return;
  sysclock().sleep(ms);
}

float daysecs() {
  daytime t = sysclock().now();
  return static_cast<float>(3600 * t.hour + 60 * t.minute + t.second) +
         static_cast<float>(t.millisecond) / 1000.0f;
}

float secsince(float origin) {
  float d = daysecs() - origin;
  // Midnight rule: with origin 86399 and now 1, d is -86398, and adding a day gives 2.
  if (d < 0.0f) d += 86400.0f;
  return d;
}

float runclock::wallsecs() {
  std::call_once(wallset_, [this] { wallorigin_.store(daysecs()); });
  return secsince(wallorigin_.load());
}

float runclock::passsecs(bool restart, float pausedsecs) {
  if (restart) {
    passorigin_.store(daysecs());
    return secsince(passorigin_.load());
  }
  return secsince(passorigin_.load()) - pausedsecs;
}

}  // namespace ostrel
