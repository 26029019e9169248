#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/threads.h"

namespace ostrel {

namespace {

class systemclock final : public clocksource {
 public:
  daytime now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)};
  }

  double cpuseconds() override {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  // A worker thread's sleep ends early when the thread is asked to stop, like an alertable
  // sleep, so that a stop never waits for a countdown.
  void sleep(int ms) override { stoppablesleep(ms); }
};

systemclock g_system;
std::atomic<clocksource*> g_clock{&g_system};

}  // namespace

clocksource& sysclock() { return *g_clock.load(std::memory_order_acquire); }

void setclock(clocksource* c) { g_clock.store(c ? c : &g_system, std::memory_order_release); }

}  // namespace ostrel
