/*
 * Tests Heartbeat's liveness window and the clock helpers by swapping in a test clock that reads a
 * global millisecond counter, so time moves only when a test changes it.
 */
#include "common/util/clock.hpp"
#include "common/util/heartbeat.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int64_t> g_now_ms{1'700'000'000'000};

// Moves the replaceable clock by hand for one test.
struct ClockScope {
  explicit ClockScope(int64_t ms = 1'700'000'000'000)
  {
    g_now_ms = ms;
    // The lambda captures nothing, so the time lives in the global atomic; the destructor hands
    // back the system clock.
    quintar::set_test_clock([] { return g_now_ms.load(); });
  }
  ~ClockScope() { quintar::set_test_clock(nullptr); }
  int64_t seconds() const { return g_now_ms.load() / 1000; }
  void advance_seconds(int64_t s) { g_now_ms += s * 1000; }
};

} // namespace

TEST(Heartbeat, Rules)
{
  ClockScope clock;
  const int64_t t0 = clock.seconds();
  struct Case {
    int32_t interval;
    int64_t after;
    int32_t slack;
    bool alive;
  } cases[] = {
      {0, 1'000'000, 0, true}, {-1, 1'000'000, 0, true}, {10, 10, 0, true},   {10, 11, 0, false},
      {10, -10, 0, true},      {10, -11, 0, false},      {300, 300, 0, true}, {300, 301, 0, false},
      {300, 305, 5, true},     {300, 306, 5, false},
  };
  // A nonpositive interval is always alive. Otherwise alive holds while the distance from last(),
  // in either direction, is at most interval plus slack: 300 with slack 5 passes at 305 and fails
  // at 306.
  for (const Case &c : cases) {
    quintar::Heartbeat beat(c.interval);
    EXPECT_EQ(beat.last(), t0);
    EXPECT_EQ(beat.alive(t0 + c.after, c.slack), c.alive) << c.interval << " " << c.after;
  }
}

TEST(Heartbeat, KeepsSixtyFourBitTimesAndRestartsOnBeat)
{
  // 2100-01-01: beyond 32 bits.
  ClockScope clock(4'102'444'800'000);
  quintar::Heartbeat beat(10);
  EXPECT_EQ(beat.last(), 4'102'444'800);
  // Beating at +9 moves last() forward, so the window now counts from there: +10 is alive, +11 is
  // not.
  clock.advance_seconds(9);
  beat.beat();
  EXPECT_TRUE(beat.alive(clock.seconds() + 10));
  EXPECT_FALSE(beat.alive(clock.seconds() + 11));
}

TEST(Clock, FollowsTheTestClockAndFallsBackToTheSystemClock)
{
  {
    ClockScope clock(1'234'567);
    // 1'234'567 ms gives 1'234 whole seconds, while the fraction keeps the milliseconds.
    EXPECT_EQ(quintar::now_millis(), 1'234'567);
    EXPECT_EQ(quintar::now_seconds(), 1'234);
    EXPECT_DOUBLE_EQ(quintar::now_millis_fraction(), 1'234'567.0);
  }
  EXPECT_GT(quintar::now_seconds(), 1'700'000'000);
}
