/*
 * Keeps the last beat from now_seconds and judges liveness against the interval, both held in
 * atomics.
 */
#include "common/util/heartbeat.hpp"

#include "common/util/clock.hpp"

#include <cstdlib>

namespace quintar {

Heartbeat::Heartbeat(int32_t interval) : interval_(interval), last_(now_seconds()) {}

void Heartbeat::beat()
{
  last_ = now_seconds();
}

bool Heartbeat::alive(int64_t now, int32_t slack) const
{
  const int64_t interval = interval_.load();
  if (interval <= 0)
    return true;
  // llabs also counts a now earlier than the last beat.
  return std::llabs(now - last_.load()) <= interval + slack;
}

} // namespace quintar
