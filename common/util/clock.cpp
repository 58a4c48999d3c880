/*
 * Reads wall time in microseconds from the system clock and scales it to seconds or milliseconds,
 * unless a test clock is set, whose millisecond reading is used instead.
 */
#include "common/util/clock.hpp"

#include <atomic>
#include <chrono>

namespace quintar {

namespace {
std::atomic<TestClock> g_test_clock{nullptr};

int64_t system_micros()
{
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

void set_test_clock(TestClock clock)
{
  g_test_clock.store(clock);
}

int64_t now_millis()
{
  if (TestClock clock = g_test_clock.load())
    return clock();
  return system_micros() / 1000;
}

int64_t now_seconds()
{
  // The test clock counts milliseconds, so it is divided by 1000 here, and its fraction is always
  // zero.
  if (TestClock clock = g_test_clock.load())
    return clock() / 1000;
  return system_micros() / 1000000;
}

double now_millis_fraction()
{
  if (TestClock clock = g_test_clock.load())
    return static_cast<double>(clock());
  return static_cast<double>(system_micros()) / 1000.0;
}

} // namespace quintar
