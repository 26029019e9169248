// A clock for tests: its sleeps return at once and move its time forward.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace ostrel {

class fakeclock final : public clocksource {
 public:
  // `startms`: the time of day at the start, in milliseconds after midnight.
  explicit fakeclock(int64_t startms = 0) : now_(startms) {}

  daytime now() override;
  double cpuseconds() override;
  void sleep(int ms) override;

  int64_t ms() const;              // milliseconds since the start of the fake day
  void advance(int64_t ms);        // moves the time forward without a recorded sleep
  std::vector<int> sleeps() const; // every sleep so far, in order

 private:
  mutable std::mutex m_;
  int64_t now_;
  std::vector<int> sleeps_;
};

}  // namespace ostrel
