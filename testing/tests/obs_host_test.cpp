/*
 * Tests the ObsHost harness. It checks that libobs log lines land in the captured log and that UI
 * tasks queued from other threads wait until the test thread drains them. It also checks that a
 * probe filter reads back the exact colour a source renders, with no growth in allocations between
 * renders.
 */
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/test_kinds.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>
#include <util/base.h>

#include <thread>

using namespace castkit::testing;

TEST(ObsHost, CapturesLogLines)
{
  auto &host = ObsHost::instance();
  // Clearing first means the lookup below can only match this test's line.
  host.clear_log();
  blog(LOG_WARNING, "probe line %d", 42);
  EXPECT_TRUE(host.log_contains("probe line 42"));
  EXPECT_EQ(host.log().back().level, LOG_WARNING);
}

TEST(ObsHost, UiTasksFromOtherThreadsWaitForTheDrain)
{
  auto &host = ObsHost::instance();
  int ran = 0;
  auto task = [](void *p) { ++*static_cast<int *>(p); };
  obs_queue_task(OBS_TASK_UI, task, &ran, false); // on the UI thread: runs at once
  EXPECT_EQ(ran, 1);

  // Queued with wait set, so this thread blocks until the test thread drains the task; it is
  // joined only after the drain, or both threads would wait on each other.
  std::thread other([&] { obs_queue_task(OBS_TASK_UI, task, &ran, true); });
  EXPECT_TRUE(host.drain_ui_until([&] { return ran == 2; }, std::chrono::seconds(5)));
  other.join();
  EXPECT_EQ(host.pending_ui_tasks(), 0u);
}

namespace {
void render_and_check(uint32_t argb)
{
  OBSSourceAutoRelease color = create_color_source("colour", argb, 32, 16);
  OBSSourceAutoRelease probe = obs_source_create_private(kProbeFilterId, "probe", nullptr);
  obs_source_filter_add(color, probe);
  obs_set_output_source(0, color);
  ASSERT_TRUE(probe_wait(probe, 2));
  ProbeFrame f = probe_last(probe);
  ASSERT_EQ(f.width, 32u);
  ASSERT_EQ(f.height, 16u);
  // (0, 0) and (31, 15) are the first and last pixels of the 32 by 16 frame.
  EXPECT_EQ(f.pixel(0, 0), argb);
  EXPECT_EQ(f.pixel(31, 15), argb);

  set_color(color, 0xFF00FF80);
  ASSERT_TRUE(probe_wait(probe, 2));
  EXPECT_EQ(probe_last(probe).pixel(5, 5), 0xFF00FF80u);

  obs_set_output_source(0, nullptr);
  remove_filter_between_frames(color, probe);
}
} // namespace

TEST(ObsHost, ProbeFilterReadsBackExactColour)
{
  auto &host = ObsHost::instance();
  render_and_check(0xFFFF0000); // the first render also fills libobs's lasting caches
  // Read after the warm-up render; the second render must leave the count unchanged.
  long before = host.settled_allocs();
  render_and_check(0xFF0000FF);
  EXPECT_EQ(host.settled_allocs(), before);
}
