// FINISHED_LOADING and EXIT (this binary's centre is stopped for good at the end).
#include "ac_fixture.hpp"

#include "plugin/module.hpp"

using namespace quintar::ac;
using namespace ac_test;

namespace {

// Loads the plug-in with its worker held back, so the test can show that FINISHED_LOADING is what
// starts the worker and both trackers, and that EXIT undoes it.
TEST(LifecycleTest, LoadingStartsTheTrackersAndClearsLegacyItemsExitStopsEverything)
{
  Plugin &plugin = Plugin::load({.start_worker = false});
  ct::Stage stage("legacy", false);
  obs_scene_t *other = stage.add_other_scene("other legacy");
  // A legacy-kind camera in the current scene and a second one in another scene (next line), so
  // the clean-up on loading is seen to cover every scene, while the plain camera added after them
  // must survive it.
  stage.add_camera("legacy", true, ct::kQuintarCameraKind);
  stage.add(stage.keep(ct::create_fake_camera("legacy two", nullptr, ct::kQuintarCameraKind)), true, other);
  obs_source_t *camera = stage.add_camera("camera");
  EXPECT_FALSE(plugin.centre().worker_started());

  ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_TRUE(plugin.centre().worker_started());
  EXPECT_TRUE(plugin.centre().face_tracker() && plugin.centre().hand_tracker());
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar ai-camera] inited"));
  for (obs_scene_t *scene : {stage.scene(), other}) {
    int legacy = 0;
    // Counts the items whose source is of the legacy kind; param points at the counter, and
    // returning true keeps the enumeration going over every item.
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *param) {
          if (std::string(obs_source_get_id(obs_sceneitem_get_source(item))) == ct::kQuintarCameraKind)
            ++*static_cast<int *>(param);
          return true;
        },
        &legacy);
    EXPECT_EQ(legacy, 0);
  }
  EXPECT_TRUE(obs_scene_find_source(stage.scene(), obs_source_get_name(camera)));

  // Mode 0x11 (face and hand bits) gives EXIT something to clear; the log is then emptied so the
  // count of 2 below holds only the envelopes that EXIT sends.
  plugin.centre().SetDetectMode(0x11);
  // Snapshot of the registered front-end callbacks, so that EXIT can be checked to remove exactly
  // one.
  const size_t callbacks = ct::frontend::event_callback_count();
  plugin.camera_data->clear();
  ct::frontend::fire_event(OBS_FRONTEND_EVENT_EXIT);
  EXPECT_EQ(plugin.centre().GetMode(), 0);
  EXPECT_EQ(plugin.camera_data->count(), 2u); // both empty envelopes
  EXPECT_FALSE(plugin.centre().worker_started());
  EXPECT_EQ(ct::frontend::event_callback_count(), callbacks - 1);

  // Nothing reaches the plug-in after EXIT; nothing is sent after Stop.
  obs_data_t *settings = obs_data_create();
  // 17 is 0x11; if the plug-in still heard scene changes, making this scene current would bring
  // the mode back.
  obs_data_set_int(settings, kSceneModeKey, 17);
  obs_source_update(stage.source(), settings);
  obs_data_release(settings);
  ct::frontend::set_current_scene(stage.source(), true);
  EXPECT_EQ(plugin.centre().GetMode(), 0);
  // A result posted after Stop must neither restart the sender nor add an envelope.
  plugin.centre().PostResult("late");
  EXPECT_FALSE(plugin.centre().sender_started());
  EXPECT_EQ(plugin.camera_data->count(), 2u);
}

} // namespace
