#include "common/util/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using quintar::ThreadPool;

TEST(ThreadPool, OneWorkerRunsTasksInSubmissionOrder)
{
  ThreadPool pool(1);
  std::mutex m;
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 200; ++i) {
    done.push_back(pool.enqueue([&, i] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(i);
    }));
  }
  for (auto &f : done)
    f.get();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, ReturnsResultsAndBindsArguments)
{
  ThreadPool pool(4);
  auto sum = pool.enqueue([](int a, int b) { return a + b; }, 40, 2);
  auto text = pool.enqueue([](const std::string &s) { return s + "!"; }, std::string("done"));
  EXPECT_EQ(sum.get(), 42);
  EXPECT_EQ(text.get(), "done!");
}

TEST(ThreadPool, StopRunsEveryQueuedTaskBeforeReturning)
{
  for (size_t workers : {1u, 3u}) {
    ThreadPool pool(workers);
    std::atomic<int> ran{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Hold the workers so the queue is still full when stop is called.
    for (size_t i = 0; i < workers; ++i)
      pool.enqueue([open] { open.wait(); });
    for (int i = 0; i < 50; ++i)
      pool.enqueue([&] { ran++; });
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.set_value();
    });
    pool.stop();
    EXPECT_EQ(ran.load(), 50) << workers << " workers";
    opener.join();
    pool.stop(); // a second stop returns at once
  }
}

TEST(ThreadPool, EnqueueAfterStopThrowsAndNeverRuns)
{
  ThreadPool pool(2);
  pool.stop();
  std::atomic<bool> ran{false};
  try {
    pool.enqueue([&] { ran = true; });
    FAIL() << "enqueue after stop must throw";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
  EXPECT_FALSE(ran.load());
}

TEST(ThreadPool, ThrowingTaskRethrowsThroughFutureAndWorkerGoesOn)
{
  ThreadPool pool(1);
  auto bad = pool.enqueue([]() -> int { throw std::logic_error("boom"); });
  auto good = pool.enqueue([] { return 7; });
  // The worker goes on after the throw. Once the next task's result is in, the worker has also
  // let go of the failed task, so the exception is read and freed on this thread only (the
  // standard library counts references to exceptions where ThreadSanitizer cannot see it).
  EXPECT_EQ(good.get(), 7);
  EXPECT_THROW(
      {
        try {
          bad.get();
        } catch (const std::logic_error &e) {
          EXPECT_STREQ(e.what(), "boom");
          throw;
        }
      },
      std::logic_error);
}

TEST(ThreadPool, StopFromOwnWorkerDoesNotJoinItself)
{
  auto pool = std::make_unique<ThreadPool>(2);
  auto stopper = pool->enqueue([&] {
    pool->stop(); // must neither throw nor deadlock
    return true;
  });
  EXPECT_TRUE(stopper.get());
  EXPECT_THROW(pool->enqueue([] {}), std::runtime_error);
  pool.reset(); // the detached worker may still be finishing its loop
}

TEST(ThreadPool, PoolDestroyedFromItsOwnWorker)
{
  auto *pool = new ThreadPool(1);
  std::promise<void> done;
  auto finished = done.get_future();
  std::promise<void> queued;
  std::shared_future<void> enqueued = queued.get_future().share();
  pool->enqueue([pool, &done, enqueued] {
    enqueued.wait(); // the submitting thread is done with the pool
    delete pool;
    done.set_value();
  });
  queued.set_value();
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ThreadPool, ConcurrentProducers)
{
  ThreadPool pool(4);
  std::atomic<int> total{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 250; ++i)
        pool.enqueue([&] { total++; });
    });
  }
  for (auto &t : producers)
    t.join();
  pool.stop();
  EXPECT_EQ(total.load(), 1000);
}
