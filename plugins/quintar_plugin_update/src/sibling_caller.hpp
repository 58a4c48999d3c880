#pragma once
// Calls from the update service's threads into other plug-ins (refresh procedures,
// notifications through the WebSocket servers). Each call runs on a thread of its own and the
// caller waits for it, but once the service stops it waits only for a short grace period, so a
// sibling that never returns cannot hold up OBS's exit. A call left running keeps this
// library mapped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quintar::pu {

class SiblingCaller {
public:
  static constexpr std::chrono::milliseconds kDefaultGrace{2000};

  explicit SiblingCaller(std::chrono::milliseconds grace = kDefaultGrace);

  // Runs call and waits for it; true with its result in result when it ended in time, false
  // (result untouched) when the wait was given up because of stop.
  bool call(std::function<bool()> call, bool &result);
  bool call(std::function<void()> call);

  // From now on waits end at the latest after the grace period. Wakes waiting callers.
  void stop();
  // A call was given up while it still ran.
  bool abandoned() const;

private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::chrono::steady_clock::time_point deadline;
    bool abandoned = false;
  };
  std::chrono::milliseconds grace_;
  std::shared_ptr<Shared> shared_;
};

} // namespace quintar::pu
