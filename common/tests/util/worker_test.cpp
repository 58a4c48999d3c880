/*
 * Tests for quintar::Worker, which runs a body on its own thread: wake and wait pass wakes to that
 * body, wait_for and wait_until bound a wait by time or by a condition, and stop or join end the
 * thread. Each test hands results back to the main thread through promises or atomics, so the
 * assertions only run after the body has acted.
 */
#include "common/util/no_wait.hpp"
#include "common/util/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

using namespace std::chrono_literals;
using quintar::Worker;

TEST(Worker, WakesAreKeptAndStopEndsTheWait)
{
  Worker worker;
  std::atomic<int> passes{0};
  std::promise<bool> marked;
  // A wake before the thread waits is not lost.
  worker.wake();
  ASSERT_TRUE(worker.start([&] {
    // The body reports whether it runs inside a NoWaitScope and on the worker's own thread. The
    // promise carries that answer back to the main thread.
    marked.set_value(quintar::ui::NoWaitScope::active() && worker.on_worker_thread());
    while (worker.wait())
      ++passes;
  }));
  EXPECT_TRUE(marked.get_future().get()) << "the body runs marked as a thread of ours";
  // The count reaching 1 before any second wake shows that the wake sent before start was consumed
  // by the first wait.
  while (passes.load() < 1)
    std::this_thread::yield();
  worker.wake();
  while (passes.load() < 2)
    std::this_thread::yield();
  // stop makes the pending wait return false, so the loop ends with passes still at 2. Afterwards
  // started is false, and the main thread is not taken for the worker thread.
  worker.stop();
  EXPECT_FALSE(worker.started());
  EXPECT_EQ(passes.load(), 2);
  EXPECT_FALSE(worker.on_worker_thread());
}

TEST(Worker, TimedWaitEndsEarlyAtStop)
{
  Worker worker;
  std::promise<bool> result;
  ASSERT_TRUE(worker.start([&] { result.set_value(worker.wait_for(std::chrono::hours(1))); }));
  worker.stop(); // would take an hour if the wait did not end at the stop
  EXPECT_FALSE(result.get_future().get());
}

TEST(Worker, TimedWaitEndsAtItsTime)
{
  Worker worker;
  std::promise<bool> result;
  // With no stop, wait_for returns true once its time has run out.
  ASSERT_TRUE(worker.start([&] { result.set_value(worker.wait_for(1ms)); }));
  EXPECT_TRUE(result.get_future().get());
}

TEST(Worker, WaitUntilTestsItsConditionAtEveryWake)
{
  Worker worker;
  std::atomic<int> value{0};
  std::promise<int> seen;
  ASSERT_TRUE(worker.start([&] {
    // wait_until rechecks the predicate at each wake and returns true once it holds. value only
    // rises, so the first value that passes is 3.
    if (worker.wait_until([&] { return value.load() >= 3; }))
      seen.set_value(value.load());
    else
      seen.set_value(-1);
  }));
  for (int i = 1; i <= 3; ++i) {
    value = i;
    worker.wake();
  }
  EXPECT_EQ(seen.get_future().get(), 3);
}

TEST(Worker, JoinWaitsForTheBodyWithoutStoppingIt)
{
  Worker worker;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(worker.start([&] {
    worker.wait_for(1ms);
    finished = true;
  }));
  worker.join();
  EXPECT_TRUE(finished.load());
  // join waits for the body to return on its own, so no stop is ever requested.
  EXPECT_FALSE(worker.stop_requested());
  EXPECT_FALSE(worker.started());
}

TEST(Worker, StartAndStopExcludeEachOther)
{
  Worker worker;
  worker.stop(); // before any start
  EXPECT_FALSE(worker.start([] {})) << "a stop requested before start keeps the worker stopped";
  EXPECT_FALSE(worker.started());

  Worker twice;
  // This body waits until a stop. A second start on a worker that is already running is refused.
  ASSERT_TRUE(twice.start([&] { twice.wait(); }));
  EXPECT_FALSE(twice.start([] {}));
}

TEST(Worker, StopFromItsOwnBodyDoesNotJoinItself)
{
  Worker worker;
  std::promise<void> done;
  ASSERT_TRUE(worker.start([&] {
    // A stop from inside the body only requests the stop, because a thread cannot join itself. The
    // body therefore goes on to the next lines.
    worker.stop();
    EXPECT_TRUE(worker.stop_requested());
    done.set_value();
  }));
  done.get_future().get();
  // The later stop from the main thread finishes the shutdown the body's own stop could not.
  worker.stop();
  EXPECT_FALSE(worker.started());
}
