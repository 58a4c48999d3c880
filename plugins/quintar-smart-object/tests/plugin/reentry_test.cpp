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
std::atomic<int32_t> last_nested_code{4455};

// Subscribes a second callback (which needs the UI thread for the scene) and asks for the
// snapshot commands' detector, from inside the worker's call.
void reentering_callback(int32_t type, const Json *)
{
  if (type != quintar::so::kEventDetectResult)
    return;
  ++results;
  int32_t ret = 4455;
  ct::ProcCall("__quintar_smart_object_AddCommonSubscrber")
      .set_string("name", "second")
      .set_ptr("callback", reinterpret_cast<const void *>(&reentering_callback))
      .set_ptr("ret_code", &ret)
      .call();
  last_nested_code = ret;
  bridge("EnableToysDetect", Json::object{{"func", 1}});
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

  int32_t ret = 4455;
  ct::ProcCall("__quintar_smart_object_AddCommonSubscrber")
      .set_string("name", "first")
      .set_ptr("callback", reinterpret_cast<const void *>(&reentering_callback))
      .set_int("skip_frame", 0)
      .set_ptr("ret_code", &ret)
      .call();
  ASSERT_EQ(ret, 0);
  ASSERT_EQ(smart_filter_count(camera), 1u);
  // The body-part detector starts once its models are loaded; then results arrive.
  ASSERT_TRUE(wait_for([] { return nested_calls.load() >= 2; }, std::chrono::seconds(30)));
  // From the worker the scene work is refused, not waited for: "not done", never a camera code.
  EXPECT_EQ(last_nested_code.load(), quintar::so::kCodeNotDone);

  {
    Watchdog watchdog("removing the filter");
    for (obs_source_t *f : smart_filters(camera))
      obs_source_filter_remove(camera, f);
  }
  // The filter back, so that callbacks run while EXIT comes.
  ct::ProcCall("__quintar_smart_object_AddCommonSubscrber")
      .set_string("name", "first")
      .set_ptr("callback", reinterpret_cast<const void *>(&reentering_callback))
      .set_int("skip_frame", 0)
      .set_ptr("ret_code", &ret)
      .call();
  ASSERT_EQ(ret, 0);
  const int before_exit = nested_calls.load();
  ASSERT_TRUE(wait_for([&] { return nested_calls.load() > before_exit; }, std::chrono::seconds(30)));
  {
    Watchdog watchdog("EXIT");
    ct::frontend::fire_event(OBS_FRONTEND_EVENT_EXIT);
  }
  EXPECT_FALSE(p.centre()->is_running());
}
