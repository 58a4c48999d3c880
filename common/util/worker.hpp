#pragma once
// A worker thread of ours: started once, woken when there is work, stopped and joined by its
// owner. Its body runs inside ui::NoWaitScope, so it never waits for OBS's UI thread (which may
// be the thread joining it).
//
//   Worker worker;
//   worker.start([&] { while (worker.wait()) do_pending_work(); });
//   ... worker.wake();   // from any thread
//   worker.stop();       // wakes the wait, joins
//
// A wake that comes before the wait is kept: the next wait returns at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quintar {

class Worker {
public:
  Worker() = default;
  // Stops and joins (from the worker thread itself it only requests the stop and detaches).
  ~Worker();
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  // Starts body on a new thread. false, and no thread, when one was started already or a stop
  // was requested before (start and stop exclude each other: a stop never misses a start).
  bool start(std::function<void()> body);
  // Requests the stop and ends every wait; the thread keeps running until its body returns.
  void request_stop();
  // request_stop, then joins the thread; from the worker thread itself only request_stop.
  void stop();
  // Waits for the body to return, without asking it to (nothing from the worker itself).
  void join();
  bool stop_requested() const { return stop_requested_.load(); }
  // A thread was started and has not been joined.
  bool started() const;
  bool on_worker_thread() const;

  // Wakes the worker's wait.
  void wake();
  // Waits for a wake or the stop; false when the stop was requested.
  bool wait();
  // The same, ending after timeout at the latest; false only at the stop.
  bool wait_for(std::chrono::milliseconds timeout);
  // Waits until pred() holds or the stop; false at the stop. pred is tested at every wake,
  // under the worker's lock (it must not take a lock that a waker holds while waking); set
  // its state before calling wake().
  bool wait_until(const std::function<bool()> &pred);
  bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

private:
  mutable std::mutex lifecycle_mutex_; // start versus stop
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};

  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  bool woken_ = false; // wake_mutex_
  std::atomic<bool> stop_requested_{false};
};

} // namespace quintar
