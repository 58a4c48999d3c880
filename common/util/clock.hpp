#pragma once
// Wall-clock readings (heartbeats, result times). Tests replace the clock to move time without
// sleeping.

#include <cstdint>

namespace quintar {

// Seconds since 1970-01-01 UTC.
int64_t now_seconds();
// Milliseconds since 1970-01-01 UTC.
int64_t now_millis();
// Milliseconds since 1970-01-01 UTC with the sub-millisecond fraction.
double now_millis_fraction();

// A replacement clock answering milliseconds since 1970-01-01 UTC; null restores the system
// clock. Every reading above follows it.
using TestClock = int64_t (*)();
void set_test_clock(TestClock clock);

} // namespace quintar
