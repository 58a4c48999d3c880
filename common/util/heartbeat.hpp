#pragma once
// The heartbeat of a subscription: the time of its last beat, in seconds since 1970 (64 bits,
// from common/util/clock.hpp), and the interval after which it counts as gone.

#include <atomic>
#include <cstdint>

namespace quintar {

class Heartbeat {
public:
  // The clock starts now whatever the interval.
  explicit Heartbeat(int32_t interval);

  void beat();
  // An interval <= 0 never expires; otherwise alive while |now - last| <= interval + slack.
  bool alive(int64_t now, int32_t slack = 0) const;
  int32_t interval() const { return interval_.load(); }
  int64_t last() const { return last_.load(); }

private:
  std::atomic<int32_t> interval_;
  std::atomic<int64_t> last_;
};

} // namespace quintar
