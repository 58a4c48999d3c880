// The UI-thread hand-off inside a real libobs: the test's main thread is the UI thread (the
// host runs UI tasks there), the graphics thread is libobs's own.
#include "common/obs/ui_thread.hpp"

#include "castkit/testing/obs_host.hpp"

#include <gtest/gtest.h>
#include <obs.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using quintar::ui::NoWaitLock;
using quintar::ui::NoWaitScope;
using quintar::ui::RunResult;

namespace {

// Every case shares the one host, which runs UI tasks on the test's main thread.
castkit::testing::ObsHost &host()
{
  return castkit::testing::ObsHost::instance();
}

// Runs fn on a new thread and returns its result, draining UI tasks meanwhile (as OBS's event
// loop would).
template <class F> auto on_other_thread(F fn)
{
  // The main thread drains UI tasks until the future is ready, or fails the check after 20
  // seconds. Without draining, a worker in run_and_wait would block forever.
  auto future = std::async(std::launch::async, fn);
  EXPECT_TRUE(host().drain_ui_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, 20s));
  return future.get();
}

// Runs fn on libobs's graphics thread and waits for it.
void on_graphics_thread(const std::function<void()> &fn)
{
  // The last argument makes the call wait for the task, so fn outlives the task that uses its
  // address. The const_cast only fits the void* parameter.
  obs_queue_task(
      OBS_TASK_GRAPHICS, [](void *p) { (*static_cast<const std::function<void()> *>(p))(); },
      const_cast<std::function<void()> *>(&fn), true);
}

class UiThread : public ::testing::Test {
protected:
  // Marks the test's main thread as the UI thread before every case.
  void SetUp() override { quintar::ui::mark_ui_thread(); }
};

} // namespace

TEST_F(UiThread, PostRunsAtOnceOnTheUiThreadAndLaterFromElsewhere)
{
  int ran = 0;
  // On the UI thread, post runs the work at once.
  quintar::ui::post([&] { ++ran; });
  EXPECT_EQ(ran, 1);

  std::atomic<std::thread::id> ran_on{};
  std::thread poster([&] { quintar::ui::post([&] { ran_on = std::this_thread::get_id(); }); });
  poster.join();
  // After the poster thread has ended, its work has still not run.
  EXPECT_EQ(ran_on.load(), std::thread::id{}) << "posted work must wait for the UI thread";
  ASSERT_TRUE(host().drain_ui_until([&] { return ran_on.load() != std::thread::id{}; }, 10s));
  EXPECT_EQ(ran_on.load(), std::this_thread::get_id());
}

TEST_F(UiThread, PostedWorkKeepsItsOrder)
{
  std::vector<int> order;
  // Work posted from one thread runs in the order it was posted.
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i)
      quintar::ui::post([&order, i] { order.push_back(i); });
  });
  poster.join();
  host().drain_ui_tasks();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(UiThread, RunAndWaitRunsInlineOnTheUiThreadEvenWhenMarked)
{
  int ran = 0;
  EXPECT_EQ(quintar::ui::run_and_wait([&] { ++ran; }), RunResult::Ran);
  EXPECT_EQ(ran, 1);
  {
    std::mutex m;
    // Holding a NoWaitLock does not stop inline runs on the UI thread, since nothing has to wait.
    NoWaitLock lock(m);
    EXPECT_EQ(quintar::ui::run_and_wait([&] { ++ran; }), RunResult::Ran);
  }
  EXPECT_EQ(ran, 2);
  // Neither call queued anything.
  EXPECT_EQ(host().pending_ui_tasks(), 0u);
}

TEST_F(UiThread, RunAndWaitFromAnotherThreadRunsOnTheUiThread)
{
  const auto ui = std::this_thread::get_id();
  std::thread::id ran_on{};
  auto result = on_other_thread([&] {
    EXPECT_FALSE(quintar::ui::on_ui_thread());
    return quintar::ui::run_and_wait([&] { ran_on = std::this_thread::get_id(); });
  });
  // The worker's call blocks until the UI thread has run the work, then reports Ran.
  EXPECT_EQ(result, RunResult::Ran);
  EXPECT_EQ(ran_on, ui);
}

TEST_F(UiThread, RefusedWhereWaitingCouldDeadlock)
{
  // Four situations where waiting for the UI thread could deadlock; run_and_wait must refuse in
  // each.
  struct Case {
    const char *where;
    std::function<RunResult(const std::function<void()> &)> call;
  } cases[] = {
      {"inside NoWaitScope",
       [](const std::function<void()> &fn) {
         return on_other_thread([&] {
           NoWaitScope no_wait;
           return quintar::ui::run_and_wait(fn);
         });
       }},
      {"holding a NoWaitLock",
       [](const std::function<void()> &fn) {
         return on_other_thread([&] {
           std::recursive_mutex m;
           // NoWaitLock also accepts a recursive mutex.
           NoWaitLock lock(m);
           return quintar::ui::run_and_wait(fn);
         });
       }},
      {"inside the graphics context",
       [](const std::function<void()> &fn) {
         return on_other_thread([&] {
           // Entering the graphics context on a worker thread counts as a no-wait state.
           obs_enter_graphics();
           RunResult r = quintar::ui::run_and_wait(fn);
           obs_leave_graphics();
           return r;
         });
       }},
      {"on the graphics thread",
       [](const std::function<void()> &fn) {
         RunResult r = RunResult::Ran;
         // The main thread blocks in on_graphics_thread and does not drain UI tasks. Waiting here
         // would never end, so only a refusal lets the call return.
         on_graphics_thread([&] { r = quintar::ui::run_and_wait(fn); });
         return r;
       }},
  };
  for (const Case &c : cases) {
    std::atomic<int> ran{0};
    EXPECT_EQ(c.call([&] { ++ran; }), RunResult::Refused) << c.where;
    // Draining after each refusal shows that refused work was not queued either.
    host().drain_ui_tasks();
    EXPECT_EQ(ran.load(), 0) << c.where << ": refused work must not run";
  }
}

TEST_F(UiThread, MarksEndWithTheirScope)
{
  auto result = on_other_thread([] {
    {
      NoWaitScope outer;
      // Nested scopes unwind one by one; after both end the thread may wait again.
      NoWaitScope inner;
    }
    EXPECT_FALSE(NoWaitScope::active());
    return quintar::ui::run_and_wait([] {});
  });
  EXPECT_EQ(result, RunResult::Ran);
}

TEST_F(UiThread, PostFromTheGraphicsThreadIsQueued)
{
  std::atomic<int> ran{0};
  on_graphics_thread([&] { quintar::ui::post([&] { ++ran; }); });
  // Posted from the graphics thread, the work waits in the queue until the main thread drains it.
  ASSERT_TRUE(host().drain_ui_until([&] { return ran.load() == 1; }, 10s));
}
