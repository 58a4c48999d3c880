// The eight procedures with real calldata and json11 objects, and the camera-source helper
// behind them.
#include "so_case.hpp"

#include <thread>

using namespace so_test;
using json11::Json;
using quintar::so::kDetectorBodyParts;
using quintar::so::kDetectorSnapshots;
using quintar::so::kDetectorToys;

namespace {

// Both fixtures only reuse SoCase's set-up and tear-down; the two names group the procedure tests
// apart from the camera-helper tests.
class ProcedureTest : public SoCase {};
class CameraHelperTest : public SoCase {};

// Shared by every test in the process, so tests reset it before waiting on it. It is atomic
// because the test thread polls it while the callback increments it.
std::atomic<int> common_results{0};
// Counts only detect-result events and ignores the payload; any other event type leaves the
// counter unchanged.
void common_callback(int32_t type, const Json *)
{
  if (type == quintar::so::kEventDetectResult)
    ++common_results;
}

// ret starts at 4455, a value the procedure never answers. If ret is still 4455 after the call,
// the procedure never wrote ret_code, which is how ignored calls are detected.
struct CommonCall {
  int32_t ret = 4455;
  bool called = false;
};

// A null name leaves "name" out of the calldata and with_callback false leaves out "callback", so
// tests can send incomplete calls. skip_frame and ret_code are always set.
CommonCall add_common(const char *name, int64_t skip_frame, bool with_callback = true)
{
  CommonCall r;
  ct::ProcCall call("__quintar_smart_object_AddCommonSubscrber");
  if (name)
    call.set_string("name", name);
  if (with_callback)
    call.set_ptr("callback", reinterpret_cast<const void *>(&common_callback));
  call.set_int("skip_frame", skip_frame).set_ptr("ret_code", &r.ret);
  r.called = call.call();
  return r;
}

// Counts the scene items whose source id equals kind, for example how many feedback sources a
// procedure added.
size_t items_of_kind(obs_scene_t *scene, const char *kind)
{
  struct Walk {
    const char *kind;
    size_t n = 0;
  } walk{kind};
  obs_scene_enum_items(
      scene,
      [](obs_scene_t *, obs_sceneitem_t *item, void *p) {
        auto *w = static_cast<Walk *>(p);
        // The ids are compared as strings; comparing the two char pointers would test identity,
        // not content.
        if (std::string(obs_source_get_id(obs_sceneitem_get_source(item))) == w->kind)
          ++w->n;
        // Returning true keeps obs_scene_enum_items walking through the rest of the items.
        return true;
      },
      &walk);
  return walk.n;
}

obs_bounds_type bounds_of(obs_scene_t *scene, obs_source_t *source)
{
  // This lookup returns a scene item with an added reference, which is released once its bounds
  // type is read.
  obs_sceneitem_t *item = obs_scene_sceneitem_from_source(scene, source);
  obs_bounds_type type = obs_sceneitem_get_bounds_type(item);
  obs_sceneitem_release(item);
  return type;
}

} // namespace

// The key's presence is what counts: "head": false still subscribes. Compare the test below, where
// an object without "head" changes nothing.
TEST_F(ProcedureTest, EnableWithHeadPresentSubscribesWithSkipThreeAndNoExpiry)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);
  const Json data = Json::object{{"head", false}};
  const Json response = bridge("Enable", data);
  EXPECT_EQ(response,
            Json(Json::object{
                {"code", 0}, {"data", data}, {"func", "Enable"}, {"module", "quintar_smart_object"}}));
  auto d = detector(kDetectorBodyParts);
  EXPECT_EQ(d->subscriber_count(), 1u);
  // Without skip_frames the body-parts detector runs with skip 3.
  EXPECT_EQ(d->skip(), 3);
  EXPECT_TRUE(centre()->is_running());
  EXPECT_EQ(smart_filter_count(camera), 1u);
  EXPECT_EQ(items_of_kind(stage.scene(), ct::kFeedbackKind), 1u);
  EXPECT_EQ(bounds_of(stage.scene(), camera), OBS_BOUNDS_SCALE_INNER);

  // heart_interval absent: 0, never expires.
  Clock::advance_seconds(100000);
  ASSERT_TRUE(host().wait_frames(12));
  EXPECT_EQ(d->subscriber_count(), 1u);
  EXPECT_TRUE(feedback_messages("event__quintar_smart_object").empty());
}

TEST_F(ProcedureTest, EnableWithoutHeadAnswersZeroAndChangesNothing)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  const Json response = bridge("Enable", Json::object{});
  EXPECT_EQ(response["code"], Json(0));
  EXPECT_EQ(response["data"], Json(Json::object{}));
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 0u);
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(items_of_kind(stage.scene(), ct::kFeedbackKind), 0u);
  EXPECT_FALSE(centre()->is_running());
}

// The stage has no camera at all, so both enabling procedures answer 2501 and no detector gains a
// subscriber.
TEST_F(ProcedureTest, EnablingWithoutAVisibleCameraAnswers2501AndSubscribesNothing)
{
  Stage stage;
  const struct {
    const char *func;
    Json data;
    int detector;
  } cases[] = {
      {"Enable", Json::object{{"head", 1}}, kDetectorBodyParts},
      {"EnableToysDetect", Json::object{{"zoom_factor", 2.0}}, kDetectorToys},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(bridge(c.func, c.data)["code"], Json(2501)) << c.func;
    EXPECT_EQ(detector(c.detector)->subscriber_count(), 0u) << c.func;
  }
}

// A procedure called from a render callback cannot wait for the UI thread: the subscription is
// stored at once and the scene work is queued for the UI thread. Only a scene without any
// camera answers that nothing was done (10004), never 2501, and stores nothing.
TEST_F(ProcedureTest, CalledFromTheGraphicsThreadSubscribesAndQueuesTheSceneWork)
{
  struct Answers {
    Json enable, toys, snapshot;
    // Starts at the same 4455 value as CommonCall::ret, so an unwritten answer is visible.
    int32_t common = 4455;
  };
  // The four calls run inside a graphics-thread task. The final true makes obs_queue_task block
  // until the task has run, so the by-reference captures of got and calls stay valid.
  const auto call_from_render = [] {
    Answers got;
    std::function<void()> calls = [&] {
      got.enable = bridge("Enable", Json::object{{"head", 1}});
      got.toys = bridge("EnableToysDetect", Json::object{{"func", 1}});
      got.common = add_common("from render", 0).ret;
      got.snapshot = module_command("VideoSnapshotOpen", Json::object{{"interval", 0}, {"count", 2}});
    };
    obs_queue_task(
        OBS_TASK_GRAPHICS, [](void *fn) { (*static_cast<std::function<void()> *>(fn))(); }, &calls, true);
    return got;
  };

  {
    Stage empty;
    const Answers got = call_from_render();
    EXPECT_EQ(got.enable["code"], Json(quintar::so::kCodeNotDone));
    EXPECT_EQ(got.toys["code"], Json(quintar::so::kCodeNotDone));
    EXPECT_EQ(got.common, quintar::so::kCodeNotDone);
    EXPECT_EQ(got.snapshot["code"], Json(quintar::so::kCodeNotDone));
    // Runs the scene work the procedures queued; in the camera-less scene it still adds no
    // feedback source.
    host().drain_ui_tasks();
    EXPECT_EQ(items_of_kind(empty.scene(), ct::kFeedbackKind), 0u);
    for (int d : {kDetectorBodyParts, kDetectorToys, kDetectorSnapshots})
      EXPECT_EQ(detector(d)->subscriber_count(), 0u) << d;
  }

  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  const Answers got = call_from_render();
  EXPECT_EQ(got.enable["code"], Json(0));
  EXPECT_EQ(got.toys["code"], Json(0));
  EXPECT_EQ(got.common, 0);
  EXPECT_EQ(got.snapshot["code"], Json(0));
  // Two body-parts subscribers: one from Enable and one from the common subscriber "from render".
  // The toy count is checked only after the UI tasks run, because the toy subscription is named by
  // a filter that does not exist yet.
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 2u);
  EXPECT_EQ(detector(kDetectorSnapshots)->subscriber_count(), 1u);
  // The camera had no filter yet: the toy subscription, named by the filter, follows it there.
  host().drain_ui_tasks();
  EXPECT_EQ(smart_filter_count(camera), 1u);
  EXPECT_EQ(items_of_kind(stage.scene(), ct::kFeedbackKind), 1u);
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 1u);
  // Closes the snapshot subscription opened inside the render task.
  module_command("VideoSnapshotClose", Json::object{});
}

TEST_F(ProcedureTest, PageSubscriptionExpiresWithoutHeartbeatsAndRemovesTheFilter)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);
  // The trailing 42 is the page identifier that result events must carry (checked at the end).
  const Json response =
      bridge("Enable", Json::object{{"head", 1}, {"skip_frames", 5}, {"heart_interval", 30}}, 42);
  ASSERT_EQ(response["code"], Json(0));
  auto d = detector(kDetectorBodyParts);
  EXPECT_EQ(d->skip(), 5);

  // At exactly 30 seconds the subscription survives. After a heartbeat and another 30 seconds it
  // still survives, and one more second (31 since the heartbeat) ends it: expiry needs strictly
  // more than heart_interval.
  Clock::advance_seconds(30);
  // Frames are waited for so the filter ticks and runs its expiry check with the advanced clock.
  ASSERT_TRUE(host().wait_frames(3));
  EXPECT_EQ(d->subscriber_count(), 1u);
  // A heartbeat restarts the clock.
  EXPECT_EQ(bridge("Heart", Json::object{}),
            Json(Json::object{{"code", 0}, {"func", "Heart"}, {"module", "quintar_smart_object"}}));
  Clock::advance_seconds(30);
  ASSERT_TRUE(host().wait_frames(3));
  EXPECT_EQ(d->subscriber_count(), 1u);

  Clock::advance_seconds(1);
  ASSERT_TRUE(wait_for([&] { return d->subscriber_count() == 0; }));
  ASSERT_TRUE(wait_for([&] { return smart_filter_count(camera) == 0; }));
  // Expiry sends exactly one page notice, shaped as a DisableAll with the reason "heart stopped",
  // and stops the centre.
  const auto notices = feedback_messages("event__quintar_smart_object");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["func"], Json("DisableAll"));
  EXPECT_EQ(notices[0]["message"], Json("heart stopped"));
  EXPECT_FALSE(centre()->is_running());
  // Result events carried the page's identifier.
  for (const auto &call : plugin().feedback->calls()) {
    if (call.get_string("event") == "event__quintar_smart_object__HeadPoints") {
      EXPECT_EQ(call.get_int("id"), 42);
    }
  }
}

TEST_F(ProcedureTest, DisableAllAndHeartAnswerWithTheirFuncAndModule)
{
  EXPECT_EQ(bridge("DisableAll", Json::object{}),
            Json(Json::object{{"code", 0}, {"func", "DisableAll"}, {"module", "quintar_smart_object"}}));
  EXPECT_EQ(bridge("HeartToysDetect", Json::object{}),
            Json(Json::object{{"code", 0}, {"func", "HeartToysDetect"}, {"module", "quintar_smart_object"}}));
  // "func" and "module" that are not strings come back empty.
  const Json request = Json::object{{"module", 5}, {"data", Json::object{}}};
  Json response;
  ct::ProcCall("__cef_quintar_smart_object_Heart")
      .set_ptr("request", &request)
      .set_ptr("response", &response)
      .call();
  EXPECT_EQ(response, Json(Json::object{{"code", 0}, {"func", ""}, {"module", ""}}));
}

// One call lacks "response" and the other lacks "request"; neither may touch the scene, the
// detector or the response object.
TEST_F(ProcedureTest, BridgeCallsWithoutResponseDoNothing)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  const Json request = Json::object{{"data", Json::object{{"head", true}}}};
  Json untouched = Json("untouched");
  ct::ProcCall("__cef_quintar_smart_object_Enable").set_ptr("request", &request).call();
  ct::ProcCall("__cef_quintar_smart_object_Enable").set_ptr("response", &untouched).call();
  EXPECT_EQ(untouched, Json("untouched"));
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 0u);
}

TEST_F(ProcedureTest, SceneEditsOfAProcedureCallerRunOnTheUiThread)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  Json response;
  // The procedure is called from another thread, while this test's thread plays the UI thread that
  // the caller waits on.
  std::thread caller([&] { response = bridge("Enable", Json::object{{"head", true}}); });
  // Once the caller has queued its scene work and is waiting, the scene must still be unchanged:
  // no filter and no feedback source yet.
  ASSERT_TRUE(wait_for_pending_ui_task());
  // The caller waits for the UI thread (this test's thread) before touching the scene.
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(items_of_kind(stage.scene(), ct::kFeedbackKind), 0u);
  ASSERT_TRUE(wait_for([&] { return smart_filter_count(camera) == 1; }));
  // Joined before the response is read, so the caller's write to response has finished.
  caller.join();
  EXPECT_EQ(response["code"], Json(0));
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 1u);
}

TEST_F(ProcedureTest, AddCommonSubscriberWithNegativeSkipSubscribesWithSkipZero)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);
  // A skip of -7 subscribes with skip 0, and the camera is fitted with OBS_BOUNDS_SCALE_INNER just
  // as Enable does.
  const CommonCall r = add_common("sibling", -7);
  ASSERT_TRUE(r.called);
  EXPECT_EQ(r.ret, 0);
  auto d = detector(kDetectorBodyParts);
  EXPECT_EQ(d->subscriber_count(), 1u);
  EXPECT_EQ(d->skip(), 0);
  EXPECT_EQ(smart_filter_count(camera), 1u);
  EXPECT_EQ(bounds_of(stage.scene(), camera), OBS_BOUNDS_SCALE_INNER);
  // Results reach the callback.
  common_results = 0;
  ASSERT_TRUE(wait_for([] { return common_results.load() > 0; }));

  // Removal needs only the name given when subscribing; it takes the body-parts subscriber count
  // back to 0.
  ct::ProcCall("__quintar_smart_object_RemoveCommonSubscrber").set_string("name", "sibling").call();
  EXPECT_EQ(d->subscriber_count(), 0u);
}

TEST_F(ProcedureTest, AddCommonSubscriberReportsTheCameraCodeAndIgnoresIncompleteCalls)
{
  Stage stage;
  // With no camera the procedure writes 2501 into ret_code.
  CommonCall r = add_common("sibling", 2);
  EXPECT_EQ(r.ret, 2501);
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 0u);

  stage.add_camera("cam");
  // A missing callback, an empty name or a null name leaves ret at 4455: the procedure returns
  // without answering or subscribing.
  r = add_common("sibling", 2, false);
  EXPECT_EQ(r.ret, 4455);
  r = add_common("", 2);
  EXPECT_EQ(r.ret, 4455);
  r = add_common(nullptr, 2);
  EXPECT_EQ(r.ret, 4455);
  EXPECT_EQ(detector(kDetectorBodyParts)->subscriber_count(), 0u);
}

TEST_F(ProcedureTest, EnableToysDetectWritesTheZoomSettingsAndSubscribesTheFilter)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  const Json data = Json::object{
      {"func", 1}, {"zoom_factor", 2.0}, {"area_ratio", 0.3}, {"delay_frame", 50}, {"skip_frames", 4}};
  const Json response = bridge("EnableToysDetect", data);
  EXPECT_EQ(
      response,
      Json(Json::object{
          {"code", 0}, {"data", data}, {"func", "EnableToysDetect"}, {"module", "quintar_smart_object"}}));
  ASSERT_EQ(smart_filter_count(camera), 1u);
  obs_source_t *filter = smart_filters(camera)[0];
  // The filter's record holds the applied zoom settings as atomics, read below after the settings
  // take effect.
  auto *r = record_of(filter);
  // libobs applies the settings at the filter's next tick.
  ASSERT_TRUE(host().wait_frames(2));
  EXPECT_DOUBLE_EQ(r->zoom_factor.load(), 2.0);
  EXPECT_DOUBLE_EQ(r->area_ratio.load(), 0.3);
  EXPECT_EQ(r->delay_toy_frame.load(), 50);
  auto d = detector(kDetectorToys);
  EXPECT_EQ(d->subscriber_count(), 1u);
  EXPECT_EQ(d->skip(), 4);
  // The subscriber is the filter's own (func 1 keeps results for the zoom).
  EXPECT_EQ(centre()->notify(toy_name_of(filter), quintar::so::kEventHeartbeat, Json(), kDetectorToys), 0);
  EXPECT_TRUE(host().log_contains("[quintar: smart-object] recv EnableToysDetect"));

  // A zoom of exactly 1 and an area of 0.6 are written but the filter keeps its values; a
  // delay out of range is not written at all.
  bridge("EnableToysDetect", Json::object{{"zoom_factor", 1.0}, {"area_ratio", 0.6}, {"delay_frame", 9}});
  ASSERT_TRUE(host().wait_frames(2));
  obs_data_t *settings = obs_source_get_settings(filter);
  EXPECT_DOUBLE_EQ(obs_data_get_double(settings, "zoom_factor"), 1.0);
  EXPECT_DOUBLE_EQ(obs_data_get_double(settings, "area_ratio"), 0.6);
  EXPECT_EQ(obs_data_get_int(settings, "delay_toy_frame"), 50);
  obs_data_release(settings);
  EXPECT_DOUBLE_EQ(r->zoom_factor.load(), 2.0);
  EXPECT_DOUBLE_EQ(r->area_ratio.load(), 0.3);
}

TEST_F(ProcedureTest, DisableToysDetectRemovesTheToySubscribersOfEveryFilter)
{
  Stage stage;
  stage.add_camera("cam a");
  obs_scene_t *other = stage.add_other_scene("so other");
  obs_source_t *camera_b = ct::create_fake_camera("cam b");
  obs_scene_add(other, camera_b);
  // Each EnableToysDetect works on the current scene's camera; switching the current scene in
  // between gives a second filter on camera b, hence two toy subscribers.
  ASSERT_EQ(bridge("EnableToysDetect", Json::object{})["code"], Json(0));
  ct::frontend::set_current_scene(obs_scene_get_source(other));
  ASSERT_EQ(bridge("EnableToysDetect", Json::object{})["code"], Json(0));
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 2u);
  keep_centre_running();

  EXPECT_EQ(
      bridge("DisableToysDetect", Json::object{}),
      Json(Json::object{{"code", 0}, {"func", "DisableToysDetect"}, {"module", "quintar_smart_object"}}));
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 0u);
  EXPECT_TRUE(host().log_contains("[quintar: smart-object] recv DisableToysDetect"));
  // camera_b was created by the test, which holds its reference until here.
  obs_source_release(camera_b);
}

// ---- camera-source helper ----------------------------------------------------------------

TEST_F(CameraHelperTest, OnlyTheFirstFilteredCameraKeepsTheFilter)
{
  Stage stage;
  obs_source_t *a = stage.add_camera("cam a");
  obs_source_t *b = stage.add_camera("cam b");
  // Both cameras carry the filter beforehand; the helper removes it from b and keeps it on a, the
  // first filtered camera.
  add_smart_filter(a);
  add_smart_filter(b);
  EXPECT_EQ(add_common("sibling", 0).ret, 0);
  EXPECT_EQ(smart_filter_count(a), 1u);
  EXPECT_EQ(smart_filter_count(b), 0u);
}

TEST_F(CameraHelperTest, TheFilteredCameraWinsOverAnEarlierOneWithoutTheFilter)
{
  Stage stage;
  obs_source_t *plain = stage.add_camera("cam plain");
  // true makes the item visible, and the third argument gives this camera a different kind from
  // the plain one.
  obs_source_t *filtered = stage.add_camera("cam filtered", true, ct::kQuintarCameraKind);
  add_smart_filter(filtered);
  // Clearing the log leaves only the lines written by add_common to check.
  host().clear_log();
  EXPECT_EQ(add_common("sibling", 0).ret, 0);
  EXPECT_EQ(smart_filter_count(plain), 0u);
  EXPECT_EQ(smart_filter_count(filtered), 1u);
  // Nothing was added, but the cameras of that kind were still fitted.
  EXPECT_FALSE(host().log_contains("User added filter"));
  EXPECT_TRUE(host().log_contains("[quintar: smart-object] set camera transfrom_size_to_screen"));
  EXPECT_EQ(bounds_of(stage.scene(), filtered), OBS_BOUNDS_SCALE_INNER);
  EXPECT_EQ(bounds_of(stage.scene(), plain), OBS_BOUNDS_NONE);
}

TEST_F(CameraHelperTest, AddingTheFilterIsLogged)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam log");
  host().clear_log();
  ASSERT_EQ(bridge("EnableToysDetect", Json::object{})["code"], Json(0));
  EXPECT_TRUE(host().log_contains(
      "User added filter 'Smart Object Recognition' (quintar-smart-object-filter) to source 'cam log'"));
  // Without fit the camera is left as it is.
  EXPECT_EQ(bounds_of(stage.scene(), camera), OBS_BOUNDS_NONE);
}

TEST_F(CameraHelperTest, AHiddenCameraIsNoCamera)
{
  Stage stage;
  // false adds the item hidden; a hidden camera counts as none, so both procedures answer 2501 and
  // no filter is added.
  obs_source_t *camera = stage.add_camera("cam hidden", false);
  EXPECT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(2501));
  EXPECT_EQ(add_common("sibling", 0).ret, 2501);
  EXPECT_EQ(smart_filter_count(camera), 0u);
}

// Filters are removed from the current scene's camera and from a hidden camera in another scene,
// both of its filters included. The colour source is not a camera and keeps its filter.
TEST_F(CameraHelperTest, EndingRecognitionRemovesEveryFilterFromEveryCamera)
{
  Stage stage;
  obs_source_t *current = stage.add_camera("cam current");
  obs_scene_t *other = stage.add_other_scene("so other");
  obs_source_t *hidden = ct::create_fake_camera("cam other hidden");
  obs_sceneitem_set_visible(obs_scene_add(other, hidden), false);
  add_smart_filter(hidden, "one");
  add_smart_filter(hidden, "two");
  obs_source_t *colour = ct::create_color_source("so colour keeps", 0xFF000000, 16, 16);
  obs_scene_add(other, colour);
  add_smart_filter(colour, "not a camera");

  ASSERT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(0));
  ASSERT_EQ(smart_filter_count(current), 1u);
  bridge("DisableAll", Json::object{});
  EXPECT_FALSE(centre()->is_running());
  EXPECT_EQ(smart_filter_count(current), 0u);
  EXPECT_EQ(smart_filter_count(hidden), 0u);
  EXPECT_EQ(smart_filter_count(colour), 1u);
  // hidden and colour were created by the test, which releases its own references.
  obs_source_release(hidden);
  obs_source_release(colour);
}
