#include "sibling_caller.hpp"

#include "common/platform/dynlib.hpp"

#include <obs.h>

#include <system_error>
#include <thread>

namespace quintar::pu {

namespace {
// One call: whether it ended and what it returned (guarded by the caller's mutex).
struct Outcome {
  bool done = false;
  bool result = false;
};

// An address inside this library.
void library_marker() {}
} // namespace

SiblingCaller::SiblingCaller(std::chrono::milliseconds grace)
    : grace_(grace), shared_(std::make_shared<Shared>())
{
}

bool SiblingCaller::call(std::function<bool()> call, bool &result)
{
  auto shared = shared_;
  auto outcome = std::make_shared<Outcome>();
  try {
    // The thread holds only shared state, so it may outlive the service.
    std::thread([shared, outcome, call = std::move(call)] {
      const bool r = call();
      std::lock_guard lock(shared->mutex);
      outcome->done = true;
      outcome->result = r;
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    return false; // no thread: nothing was called
  }

  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (outcome->done) {
      result = outcome->result;
      return true;
    }
    if (!shared->stopped) {
      shared->cv.wait(lock);
      continue;
    }
    if (shared->cv.wait_until(lock, shared->deadline) == std::cv_status::timeout && !outcome->done)
      break;
  }
  if (!shared->abandoned) {
    shared->abandoned = true;
    blog(LOG_WARNING, "[Quintar-Update] a call into another plug-in did not return; left running");
    // Its thread returns into this library's code whenever the call ends.
    platform::keep_library_loaded(reinterpret_cast<const void *>(&library_marker));
  }
  return false;
}

bool SiblingCaller::call(std::function<void()> fn)
{
  bool ignored = false;
  return call(
      [fn = std::move(fn)] {
        fn();
        return true;
      },
      ignored);
}

void SiblingCaller::stop()
{
  std::lock_guard lock(shared_->mutex);
  if (!shared_->stopped) {
    shared_->stopped = true;
    shared_->deadline = std::chrono::steady_clock::now() + grace_;
  }
  shared_->cv.notify_all();
}

bool SiblingCaller::abandoned() const
{
  std::lock_guard lock(shared_->mutex);
  return shared_->abandoned;
}

} // namespace quintar::pu
