/*
 * Tests the clock helpers against a fakeclock that scopedclock puts in place for the test's scope,
 * so time moves only when the test calls advance and sleeps are recorded rather than waited. It
 * checks seconds of the day, wall seconds from a runclock's first call, pass seconds less a pause,
 * and which sleeps are made.
 */
#include "common/clocks.h"

#include <gtest/gtest.h>

#include "platform/fakeclock.h"

namespace ostrel {
namespace {

// Milliseconds since midnight, with 1000LL keeping the product 64-bit; for example, hms(13, 45,
// 30, 250) = ((13 * 60 + 45) * 60 + 30) * 1000 + 250 = 49530250.
constexpr int64_t hms(int h, int m, int s, int ms = 0) {
  return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

TEST(Clocks, DaySecondsFromTheLocalTime) {
  fakeclock fc(hms(13, 45, 30, 250));
  scopedclock use(fc);
  EXPECT_FLOAT_EQ(daysecs(), 13 * 3600 + 45 * 60 + 30 + 0.25f);
}

TEST(Clocks, WallClockCountsFromTheFirstCallAcrossMidnight) {
  // The run starts 2 s before midnight, so the third reading falls on the next day and must still
  // count on from the first call rather than from midnight.
  fakeclock fc(hms(23, 59, 58));
  scopedclock use(fc);
  runclock c;
  EXPECT_FLOAT_EQ(c.wallsecs(), 0.0f);
  fc.advance(1500);
  EXPECT_FLOAT_EQ(c.wallsecs(), 1.5f);
  fc.advance(2000);  // now 00:00:01.5 of the next day
  EXPECT_FLOAT_EQ(c.wallsecs(), 3.5f);
}

TEST(Clocks, PassClockSubtractsThePause) {
  fakeclock fc(hms(10, 0, 0));
  scopedclock use(fc);
  runclock c;
  EXPECT_FLOAT_EQ(c.passsecs(true, 99.0f), 0.0f);  // a restart ignores the pause
  fc.advance(40000);
  EXPECT_FLOAT_EQ(c.passsecs(false, 0.0f), 40.0f);
  // 40 s have passed since the restart, and the pause of 30 s is taken off, leaving 10 s.
  EXPECT_FLOAT_EQ(c.passsecs(false, 30.0f), 10.0f);
  fc.advance(5000);
  EXPECT_FLOAT_EQ(c.passsecs(true, 0.0f), 0.0f);  // a new pass
  fc.advance(2000);
  EXPECT_FLOAT_EQ(c.passsecs(false, 0.0f), 2.0f);
}

TEST(Clocks, SleepUsesTheClockAndIgnoresNegativeCounts) {
  fakeclock fc;
  scopedclock use(fc);
  sleepms(1000);
  sleepms(-1);
  sleepms(0);
  sleepms(20);
  // The call with -1 leaves no entry, while 0 is still recorded, and the fake time moves by the
  // total of 1020 ms.
  EXPECT_EQ(fc.sleeps(), (std::vector<int>{1000, 0, 20}));
  EXPECT_EQ(fc.ms(), 1020);
}

}  // namespace
}  // namespace ostrel
