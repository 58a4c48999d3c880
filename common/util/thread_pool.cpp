/*
 * Runs the ThreadPool. The constructor starts the workers, and each worker loops over the shared
 * State. stop() sets the flag, wakes every worker, and joins each one, or detaches the calling
 * worker when stop() runs inside a task.
 */
#include "common/util/thread_pool.hpp"

namespace quintar {

ThreadPool::ThreadPool(size_t threads) : state_(std::make_shared<State>())
{
  try {
    workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
      workers.emplace_back(&ThreadPool::worker_loop, state_);
  } catch (...) {
    // Destroying a still-joinable std::thread terminates the program, so the workers already
    // started are stopped and joined before the exception is passed on.
    stop();
    throw;
  }
}

ThreadPool::~ThreadPool()
{
  stop();
}

// The State is taken by value so that a detached worker keeps the queue alive after the pool is
// gone.
void ThreadPool::worker_loop(std::shared_ptr<State> state)
{
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->queue_mutex);
      state->condition.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
      // A worker exits only when the pool is stopped and the queue is empty, so tasks already
      // queued still run after stop().
      if (state->stop && state->tasks.empty())
        return;
      task = std::move(state->tasks.front());
      state->tasks.pop();
    }
    // The task runs outside the lock, so other workers and enqueue are not held up while it runs.
    task();
  }
}

void ThreadPool::stop()
{
  {
    std::unique_lock<std::mutex> lock(state_->queue_mutex);
    if (state_->stop)
      return;
    // The flag is set under the queue mutex, so a worker between checking its predicate and
    // sleeping cannot miss it; a second stop() returns here.
    state_->stop = true;
  }
  state_->condition.notify_all();

  const std::thread::id self = std::this_thread::get_id();
  for (std::thread &worker : workers) {
    if (worker.get_id() == self)
      worker.detach();
    else if (worker.joinable())
      worker.join();
  }
}

} // namespace quintar
