#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace quintar {

// A fixed set of worker threads over one first-in-first-out task queue. Each submission
// returns a future for the work's result; an exception thrown by the work is stored in it.
//
// stop() drains the queue and joins every worker. When it is called from one of the pool's
// own tasks, the calling worker is detached instead of joined (a thread cannot join itself);
// it finishes the queue together with the others and then ends. The queue state is shared
// with the workers, so such a worker may safely outlive the pool object.
class ThreadPool {
public:
  explicit ThreadPool(size_t threads);
  ~ThreadPool();

  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  template <class F, class... Args>
  auto enqueue(F &&f, Args &&...args) -> std::future<std::invoke_result_t<F, Args...>>
  {
    using Result = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        std::bind(std::forward<F>(f), std::forward<Args>(args)...));
    std::future<Result> result = task->get_future();
    {
      std::unique_lock<std::mutex> lock(state_->queue_mutex);
      if (state_->stop)
        throw std::runtime_error("enqueue on stopped ThreadPool");
      state_->tasks.emplace([task]() { (*task)(); });
    }
    state_->condition.notify_one();
    return result;
  }

  void stop();

private:
  struct State {
    std::queue<std::function<void()>> tasks;
    std::mutex queue_mutex;
    std::condition_variable condition;
    std::atomic<bool> stop{false};
  };

  static void worker_loop(std::shared_ptr<State> state);

  std::vector<std::thread> workers;
  std::shared_ptr<State> state_;
};

} // namespace quintar
