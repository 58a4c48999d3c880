// The plug-in before FINISHED_LOADING, at FINISHED_LOADING and after EXIT.
#include "so_fixture.hpp"

#include "core/subscriber.hpp"

using namespace so_test;
using json11::Json;

namespace {

std::vector<int32_t> events;
void sibling_callback(int32_t type, const Json *)
{
  if (type != quintar::so::kEventDetectResult)
    events.push_back(type);
}

int32_t add_common()
{
  int32_t ret = 4455;
  ct::ProcCall("__quintar_smart_object_AddCommonSubscrber")
      .set_string("name", "sibling")
      .set_ptr("callback", reinterpret_cast<const void *>(&sibling_callback))
      .set_ptr("ret_code", &ret)
      .call();
  return ret;
}

size_t item_count(obs_scene_t *scene)
{
  size_t n = 0;
  obs_scene_enum_items(
      scene, [](obs_scene_t *, obs_sceneitem_t *, void *p) { return ++*static_cast<size_t *>(p), true; }, &n);
  return n;
}

// Without detectors every entry point that subscribes answers 3000 and leaves the scene alone:
// no filter on the camera, no feedback source, nothing fitted.
void expect_refused_without_detectors(const Stage &stage, obs_source_t *camera)
{
  const size_t items = item_count(stage.scene());
  EXPECT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(3000));
  EXPECT_EQ(add_common(), 3000);
  EXPECT_EQ(bridge("EnableToysDetect", Json::object{{"func", 1}})["code"], Json(3000));
  EXPECT_EQ(module_command("VideoSnapshotOpen", Json::object{{"interval", 0}, {"count", 1}})["code"],
            Json(3000));
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(item_count(stage.scene()), items) << "no feedback source added";
}

} // namespace

TEST(LifecycleTest, DetectorsLiveFromFinishedLoadingToExit)
{
  Plugin &p = Plugin::load({});
  // Not shown: nothing here needs a rendered frame. Shown, the feedback source the plug-in takes
  // out at EXIT can be released last by a frame being rendered, and libobs then takes its source
  // list lock inside the graphics lock, the opposite order to its own tick of the camera's first
  // frame (a cycle inside libobs that the thread build would report).
  Stage stage("test scene", false);
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);
  obs_scene_t *other = stage.add_other_scene("so saved");
  obs_source_t *saved_camera = ct::create_fake_camera("saved cam");
  obs_scene_add(other, saved_camera);
  add_smart_filter(saved_camera, "saved filter");

  // Before FINISHED_LOADING there is no detector.
  expect_refused_without_detectors(stage, camera);
  EXPECT_EQ(module_command("VideoSnapshotHeart", Json::object{})["code"], Json(3000));
  EXPECT_EQ(module_command("VideoSnapshotGet", Json::object{})["code"], Json(119));
  EXPECT_FALSE(p.centre()->is_running());

  ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  // Filters left on cameras are removed, then the detectors exist.
  EXPECT_EQ(smart_filter_count(saved_camera), 0u);
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(p.centre()->detectors()->size(), 3u);
  EXPECT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(0));
  EXPECT_EQ(add_common(), 0);
  EXPECT_EQ(module_command("VideoSnapshotOpen", Json::object{{"interval", 0}, {"count", 1}})["code"],
            Json(0));
  EXPECT_EQ(module_command("VideoSnapshotHeart", Json::object{})["code"], Json(0));
  EXPECT_TRUE(p.centre()->is_running());

  ct::frontend::fire_event(OBS_FRONTEND_EVENT_EXIT);
  // The sibling's callback heard the detector stop.
  EXPECT_EQ(events, std::vector<int32_t>{quintar::so::kEventStopped});
  // The filter the subscriptions put on the camera goes at EXIT only with the scene; take it off
  // to see that nothing puts it back.
  for (obs_source_t *f : smart_filters(camera))
    obs_source_filter_remove(camera, f);
  expect_refused_without_detectors(stage, camera);
  EXPECT_EQ(module_command("VideoSnapshotHeart", Json::object{})["code"], Json(3000));
  EXPECT_EQ(module_command("VideoSnapshotGet", Json::object{})["code"], Json(119));
  obs_source_release(saved_camera);
}
