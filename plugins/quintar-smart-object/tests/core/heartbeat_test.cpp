// The heartbeat rules of the page subscribers.

#include "core/subscribers.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

using namespace quintar::so;
using namespace so_test;

TEST(Heartbeat, Rules)
{
  // beat.last() starts at the clock's seconds when the Heartbeat is made.
  TestClockScope clock;
  const int64_t t0 = clock.seconds();
  // An interval of zero or less never expires; otherwise the beat is alive while the distance from
  // last, either way in time, is at most interval plus slack: 10 after 10 is alive, after 11 dead,
  // and -10 and -11 behave the same.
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
  for (const Case &c : cases) {
    Heartbeat beat(c.interval);
    EXPECT_EQ(beat.last(), t0);
    EXPECT_EQ(beat.alive(t0 + c.after, c.slack), c.alive) << c.interval << " " << c.after;
  }
}

TEST(Heartbeat, KeepsSixtyFourBitTimes)
{
  // 2100-01-01: beyond 32 bits.
  TestClockScope clock(4'102'444'800'000);
  // 4102444800000 ms / 1000 = 4102444800 s, above the 32-bit limit; last and alive keep it whole.
  Heartbeat beat(10);
  EXPECT_EQ(beat.last(), 4'102'444'800);
  EXPECT_TRUE(beat.alive(4'102'444'810));
  EXPECT_FALSE(beat.alive(4'102'444'811));
}

TEST(Heartbeat, BeatRestartsTheClock)
{
  TestClockScope clock;
  Heartbeat beat(10);
  clock.advance_seconds(9);
  // beat moves last to t0 + 9, so alive holds to t0 + 19 and fails at t0 + 20.
  beat.beat();
  EXPECT_TRUE(beat.alive(clock.seconds() + 10));
  EXPECT_FALSE(beat.alive(clock.seconds() + 11));
}
