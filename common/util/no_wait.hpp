#pragma once
// Marks on a thread that it must not wait for OBS's UI thread: our worker threads and any code
// that holds one of our locks. The UI-thread hand-off (common/obs/ui_thread.hpp) refuses to
// wait while a mark is set; the marks themselves need no libobs.

#include <mutex>
#include <utility>

namespace quintar::ui {

// While one exists on a thread, that thread does not wait for the UI thread. Nests.
class NoWaitScope {
public:
  NoWaitScope();
  ~NoWaitScope();
  NoWaitScope(const NoWaitScope &) = delete;
  NoWaitScope &operator=(const NoWaitScope &) = delete;

  // Some scope is open on the calling thread.
  static bool active();
};

// A lock of ours: std::unique_lock that also marks the thread for as long as it is held.
template <class Mutex> class NoWaitLock {
public:
  explicit NoWaitLock(Mutex &mutex) : lock_(mutex) {}
  NoWaitLock(const NoWaitLock &) = delete;
  NoWaitLock &operator=(const NoWaitLock &) = delete;

  // For condition variables (std::condition_variable_any, or std::condition_variable with
  // std::mutex).
  std::unique_lock<Mutex> &get() { return lock_; }
  void unlock() { lock_.unlock(); }
  void lock() { lock_.lock(); }

private:
  NoWaitScope mark_; // set before the lock is taken, cleared after it is released
  std::unique_lock<Mutex> lock_;
};

} // namespace quintar::ui
