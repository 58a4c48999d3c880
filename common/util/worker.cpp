/*
 * Runs a single owned thread. start() and stop()/join() are serialized by lifecycle_mutex_, while
 * wake(), the waits and request_stop() meet on wake_mutex_ and wake_cv_. thread_id_ lets every
 * method tell whether it runs on the worker itself, where joining would be impossible.
 */
#include "common/util/worker.hpp"

#include "common/util/no_wait.hpp"

namespace quintar {

Worker::~Worker()
{
  // A thread cannot join itself, so from inside the body the thread is detached and left to finish
  // on its own.
  if (on_worker_thread()) {
    request_stop();
    std::lock_guard lock(lifecycle_mutex_);
    if (thread_.joinable())
      thread_.detach();
    return;
  }
  stop();
}

bool Worker::start(std::function<void()> body)
{
  std::lock_guard lock(lifecycle_mutex_);
  // A stop that is already requested, or a thread that is already running, refuses the start. Both
  // are checked under lifecycle_mutex_, which stop() also holds while joining.
  if (stop_requested_.load() || thread_.joinable())
    return false;
  thread_ = std::thread([this, body = std::move(body)] {
    // The body may ask on_worker_thread() (or stop itself) before the starting thread
    // gets to store the id below: store it here first.
    thread_id_.store(std::this_thread::get_id());
    ui::NoWaitScope no_wait;
    if (body)
      body();
  });
  // Both threads store the same id, so whichever store comes last changes nothing.
  thread_id_.store(thread_.get_id());
  return true;
}

void Worker::request_stop()
{
  {
    std::lock_guard lock(wake_mutex_);
    // The flag is stored under wake_mutex_, so a waiter that has just tested its predicate cannot
    // sleep through the notify.
    stop_requested_.store(true);
  }
  wake_cv_.notify_all();
}

void Worker::stop()
{
  request_stop();
  if (on_worker_thread())
    return;
  std::lock_guard lock(lifecycle_mutex_);
  if (thread_.joinable())
    thread_.join();
}

void Worker::join()
{
  if (on_worker_thread())
    return;
  std::lock_guard lock(lifecycle_mutex_);
  if (thread_.joinable())
    thread_.join();
}

bool Worker::started() const
{
  std::lock_guard lock(lifecycle_mutex_);
  return thread_.joinable();
}

bool Worker::on_worker_thread() const
{
  return thread_id_.load() == std::this_thread::get_id();
}

void Worker::wake()
{
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

bool Worker::wait()
{
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait(lock, [&] { return stop_requested_.load() || woken_; });
  // The wake is used up, so the next wait blocks until wake() is called again.
  woken_ = false;
  return !stop_requested_.load();
}

bool Worker::wait_for(std::chrono::milliseconds timeout)
{
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait_for(lock, timeout, [&] { return stop_requested_.load() || woken_; });
  woken_ = false;
  return !stop_requested_.load();
}

bool Worker::wait_until(const std::function<bool()> &pred)
{
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait(lock, [&] { return stop_requested_.load() || pred(); });
  // woken_ is cleared here too, so a wake() that arrived before this wait does not make a later
  // wait() return early.
  woken_ = false;
  return !stop_requested_.load();
}

bool Worker::wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  std::unique_lock lock(wake_mutex_);
  wake_cv_.wait_for(lock, timeout, [&] { return stop_requested_.load() || pred(); });
  woken_ = false;
  return !stop_requested_.load();
}

} // namespace quintar
