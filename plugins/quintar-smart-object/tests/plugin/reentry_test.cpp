// A sibling's callback that calls back into the plug-in's procedures from the detector's worker,
// while the UI thread removes the filter and then runs EXIT: nothing waits for anything that
// waits for it. One plug-in life per process (EXIT ends it).
#include "so_fixture.hpp"

#include "core/subscriber.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace so_test;
using json11::Json;

namespace {

std::atomic<int> results{0};
std::atomic<int> nested_calls{0};
std::atomic<bool> subscribed_second{false};
std::atomic<int32_t> second_code{4455};
std::atomic<int32_t> toys_code{4455};
std::atomic<int32_t> snapshot_code{4455};
std::atomic<int> second_results{0};

// AddCommonSubscrber for every picture; its ret_code.
int32_t add_common(const char *name, void (*callback)(int32_t, const Json *))
{
  int32_t ret = 4455;
  ct::ProcCall("__quintar_smart_object_AddCommonSubscrber")
      .set_string("name", name)
      .set_ptr("callback", reinterpret_cast<const void *>(callback))
      .set_int("skip_frame", 0)
      .set_ptr("ret_code", &ret)
      .call();
  return ret;
}

void second_callback(int32_t type, const Json *)
{
  if (type == quintar::so::kEventDetectResult)
    ++second_results;
}

// From inside the worker's call, once: subscribes a second callback (whose scene work belongs
// to the UI thread), the page's toys and the snapshots; on every result it asks again for the
// toys.
void reentering_callback(int32_t type, const Json *)
{
  if (type != quintar::so::kEventDetectResult)
    return;
  ++results;
  if (!subscribed_second.exchange(true)) {
    second_code = add_common("second", &second_callback);
    snapshot_code =
        module_command("VideoSnapshotOpen", Json::object{{"interval", 0}, {"count", 2}})["code"].int_value();
  }
  toys_code = bridge("EnableToysDetect", Json::object{{"func", 1}})["code"].int_value();
  ++nested_calls;
}

// Ends the process loudly instead of letting a deadlock run into the test timeout.
class Watchdog {
public:
  explicit Watchdog(const char *what)
      : thread_([this, what] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            std::fprintf(stderr, "*** %s did not finish: deadlock ***\n", what);
            std::abort();
          }
        })
  {
  }
  ~Watchdog()
  {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

} // namespace

TEST(ReentryTest, CallbacksCallingBackDoNotHoldUpFilterRemovalOrExit)
{
  Plugin &p = Plugin::load({.models = true});
  ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);

  ASSERT_EQ(add_common("first", &reentering_callback), 0);
  ASSERT_EQ(smart_filter_count(camera), 1u);
  // The body-part detector starts once its models are loaded; then results arrive.
  ASSERT_TRUE(wait_for([] { return nested_calls.load() >= 2; }, std::chrono::seconds(30)));
  // Subscriptions made from the worker's call are stored at once, their scene work is queued
  // for the UI thread, and the second callback gets results of its own.
  EXPECT_EQ(second_code.load(), 0);
  EXPECT_EQ(toys_code.load(), 0);
  EXPECT_EQ(snapshot_code.load(), 0);
  EXPECT_TRUE(wait_for([] { return second_results.load() >= 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(p.centre()->detector(quintar::so::kDetectorToys)->subscriber_count(), 1u);
  EXPECT_EQ(p.centre()->detector(quintar::so::kDetectorSnapshots)->subscriber_count(), 1u);

  {
    Watchdog watchdog("removing the filter");
    for (obs_source_t *f : smart_filters(camera))
      obs_source_filter_remove(camera, f);
  }
  // The filter back, so that callbacks run while EXIT comes.
  ASSERT_EQ(add_common("first", &reentering_callback), 0);
  const int before_exit = nested_calls.load();
  ASSERT_TRUE(wait_for([&] { return nested_calls.load() > before_exit; }, std::chrono::seconds(30)));
  {
    Watchdog watchdog("EXIT");
    ct::frontend::fire_event(OBS_FRONTEND_EVENT_EXIT);
  }
  EXPECT_FALSE(p.centre()->is_running());
}
