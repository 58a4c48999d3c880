// The Qt UI-thread invoker: inline on the target's thread, queued in order from others,
// dropped without a target.
#include "common/qt/ui_invoker.hpp"

#include "castkit/testing/qt_app.hpp"

#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using quintar::qt::UiInvoker;

TEST(UiInvoker, DropsWorkWithoutATarget)
{
  castkit::testing::qt_app();
  UiInvoker invoker;
  bool ran = false;
  // With no target set, run_in_ui returns false and queues nothing, so the flag stays unset even
  // after pending events are processed.
  EXPECT_FALSE(invoker.run_in_ui([&] { ran = true; }));
  castkit::testing::process_events();
  EXPECT_FALSE(ran);
}

TEST(UiInvoker, RunsAtOnceOnTheTargetsThreadAndInOrderFromOthers)
{
  castkit::testing::qt_app();
  UiInvoker invoker;
  // The test thread runs the Qt event loop here, so it becomes the target.
  invoker.set_target(QThread::currentThread());

  bool inline_ran = false;
  EXPECT_TRUE(invoker.run_in_ui([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran) << "on the UI thread the work runs inside the call";

  std::vector<int> order;
  std::atomic<bool> any_ran_on_worker{false};
  const auto ui = std::this_thread::get_id();
  // Four calls come from a separate thread. Each lambda records its index and whether it ran away
  // from the UI thread.
  std::thread worker([&] {
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(invoker.run_in_ui([&, i] {
        if (std::this_thread::get_id() != ui)
          any_ran_on_worker = true;
        order.push_back(i);
      }));
  });
  // Joining first means all four calls have returned, so an empty order shows the work was queued
  // rather than run inside the call.
  worker.join();
  EXPECT_TRUE(order.empty()) << "work from another thread waits for the event loop";
  // The event loop is drained until all four have run. They must arrive in submission order and
  // all on the UI thread.
  ASSERT_TRUE(castkit::testing::process_events_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(any_ran_on_worker.load());
}
