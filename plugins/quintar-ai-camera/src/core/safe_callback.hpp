#pragma once
// A callback slot that other threads may fill or empty while the worker calls it: the stored
// function runs under the slot's lock, so clearing waits for a call in progress to return.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace quintar::ac {

template <typename Signature> class safe_callback;

template <typename... Args> class safe_callback<void(Args...)> {
public:
  using function_type = std::function<void(Args...)>;

  safe_callback() = default;
  safe_callback(const safe_callback &) = delete;
  safe_callback &operator=(const safe_callback &) = delete;
  virtual ~safe_callback() { clear(); }

  // An empty function clears the slot.
  void set(const function_type &fn)
  {
    if (!fn) {
      clear();
      return;
    }
    function_type copy = fn;
    std::lock_guard lock(mutex_);
    fn_ = std::move(copy);
    is_set_ = true;
  }

  void clear()
  {
    std::lock_guard lock(mutex_);
    fn_ = nullptr;
    is_set_ = false;
  }

  bool is_set() const { return is_set_; }

  // Calls the stored function, if any, on this thread with the slot's lock held.
  void operator()(Args... args)
  {
    std::lock_guard lock(mutex_);
    if (is_set_)
      fn_(std::forward<Args>(args)...);
  }

private:
  std::atomic<bool> is_set_{false};
  function_type fn_;
  std::recursive_mutex mutex_;
};

} // namespace quintar::ac
