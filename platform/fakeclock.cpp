/*
 * Keeps one millisecond counter under a mutex. sleep records and advances it, advance only
 * advances it, and now folds it into a time of day.
 */
#include "platform/fakeclock.h"

namespace ostrel {

daytime fakeclock::now() {
  std::lock_guard lk(m_);
  // Wraps at 24 hours: 90061001 ms becomes 3661001, which is 1:01:01.001. cpuseconds does not
  // wrap.
  int64_t t = now_ % 86400000;
  return {static_cast<int>(t / 3600000), static_cast<int>(t / 60000 % 60),
          static_cast<int>(t / 1000 % 60), static_cast<int>(t % 1000)};
}

double fakeclock::cpuseconds() {
  std::lock_guard lk(m_);
  return static_cast<double>(now_) / 1000.0;
}

void fakeclock::sleep(int ms) {
  std::lock_guard lk(m_);
  sleeps_.push_back(ms);
  now_ += ms;
}

int64_t fakeclock::ms() const {
  std::lock_guard lk(m_);
  return now_;
}

void fakeclock::advance(int64_t ms) {
  std::lock_guard lk(m_);
  now_ += ms;
}

std::vector<int> fakeclock::sleeps() const {
  std::lock_guard lk(m_);
  return sleeps_;
}

}  // namespace ostrel
