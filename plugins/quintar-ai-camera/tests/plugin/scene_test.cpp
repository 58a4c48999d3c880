// Scene housekeeping on real scenes: the current scene's camera, the filter on it, the
// feedback source on top, and the clean-ups over every scene.
#include "ac_fixture.hpp"

#include "plugin/scene_housekeeping.hpp"

#include <util/config-file.h>

#include <cstring>

using namespace quintar::ac;
using namespace ac_test;

namespace {

using SceneTest = HeldTrackingTest;

// The items of a scene: source name, kind, locked, visible, bounds type.
struct Item {
  // The source's name and its kind id as reported by libobs.
  std::string name, kind;
  bool locked, visible;
  obs_bounds_type bounds;
};
// Snapshots every item of the scene in order; the callback returns true so that no item is
// skipped.
std::vector<Item> items_of(obs_scene_t *scene)
{
  std::vector<Item> items;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t *, obs_sceneitem_t *item, void *param) {
        obs_source_t *s = obs_sceneitem_get_source(item);
        static_cast<std::vector<Item> *>(param)->push_back(
            {obs_source_get_name(s), obs_source_get_id(s), obs_sceneitem_locked(item),
             obs_sceneitem_visible(item), obs_sceneitem_get_bounds_type(item)});
        return true;
      },
      &items);
  return items;
}

// The first item of that kind or null; the pointer refers into items and is valid only while that
// vector lives.
const Item *find_kind(const std::vector<Item> &items, const char *kind)
{
  for (const Item &i : items)
    if (i.kind == kind)
      return &i;
  return nullptr;
}

// Copies the JSON text into a std::string before the data object is released, because the returned
// pointer belongs to that object.
std::string settings_json(obs_source_t *source)
{
  obs_data_t *s = obs_source_get_settings(source);
  std::string json = obs_data_get_json(s);
  obs_data_release(s);
  return json;
}

TEST_F(SceneTest, AReadySceneIsLeftAsItIs)
{
  ct::Stage stage("ready", false);
  obs_source_t *camera = stage.add_camera("camera");
  // The first call sets the scene up; the second must change nothing: the same item count,
  // identical camera settings, still one filter and an empty log.
  ASSERT_EQ(EnsureCameraAndFilter(), kCodeOk);
  EXPECT_TRUE(CheckValid());

  ct::ObsHost::instance().clear_log();
  const auto items = items_of(stage.scene());
  const std::string settings = settings_json(camera);
  EXPECT_EQ(EnsureCameraAndFilter(), kCodeOk);
  EXPECT_EQ(items_of(stage.scene()).size(), items.size());
  EXPECT_EQ(settings_json(camera), settings);
  EXPECT_EQ(ai_filter_count(camera), 1u);
  EXPECT_TRUE(ct::ObsHost::instance().log().empty());

  // Switched off: not ready, whatever else is in place.
  obs_data_t *off = obs_data_create();
  // Turning the camera's "active" setting off makes CheckValid false even though the filter and
  // scene are unchanged.
  obs_data_set_bool(off, "active", false);
  obs_source_update(camera, off);
  obs_data_release(off);
  EXPECT_FALSE(CheckValid());
}

TEST_F(SceneTest, TheFirstFilterIsLoggedAndTheCameraFitted)
{
  ct::Stage stage("plain", false);
  obs_source_t *camera = stage.add_camera("camera");
  ASSERT_EQ(EnsureCameraAndFilter(), kCodeOk);
  EXPECT_EQ(ai_filter_count(camera), 1u);
  EXPECT_TRUE(ct::ObsHost::instance().log_contains(
      "User added filter 'AIPlugin.FilterName' (quintar-ai-object) to source 'camera'"));
  const auto items = items_of(stage.scene());
  // The camera item is fitted with scale-inner bounds, and the feedback source is the last item of
  // the scene.
  EXPECT_EQ(find_kind(items, ct::kCameraKind)->bounds, OBS_BOUNDS_SCALE_INNER);
  EXPECT_EQ(items.back().kind, ct::kFeedbackKind);
}

TEST_F(SceneTest, AUsbCameraOfAnotherSceneJoinsTheCurrentOne)
{
  ct::Stage stage("current", false);
  obs_scene_t *other = stage.add_other_scene("other");
  // The camera exists only in the other scene, with a USB-style device id; Ensure must bring that
  // same source into the current scene, locked, visible, fitted and with one filter.
  obs_data_t *settings = obs_data_create();
  obs_data_set_string(settings, "video_device_id", ct::make_device_id("Castkit Test Camera").c_str());
  obs_source_t *camera = stage.keep(ct::create_fake_camera("usb camera", settings));
  obs_data_release(settings);
  stage.add(camera, true, other);

  ASSERT_EQ(EnsureCameraAndFilter(), kCodeOk);
  const auto items = items_of(stage.scene());
  const Item *item = find_kind(items, ct::kCameraKind);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "usb camera");
  EXPECT_TRUE(item->locked);
  EXPECT_TRUE(item->visible);
  EXPECT_EQ(item->bounds, OBS_BOUNDS_SCALE_INNER);
  EXPECT_EQ(ai_filter_count(camera), 1u);
}

TEST_F(SceneTest, WithoutAnyCameraOneIsCreatedUnderAUniqueName)
{
  struct Case {
    uint32_t canvas_width, canvas_height;
    obs_bounds_type bounds;
  };
  // The camera's 1920x1080 fits a 16:9 canvas (scale inner); on a 4:3 canvas it is stretched.
  for (const Case c : {Case{640, 360, OBS_BOUNDS_SCALE_INNER}, Case{640, 480, OBS_BOUNDS_STRETCH}}) {
    // The canvas size is written to the profile before each case, because it decides the new
    // camera's bounds type.
    config_set_uint(ct::frontend::profile_config(), "Video", "BaseCX", c.canvas_width);
    config_set_uint(ct::frontend::profile_config(), "Video", "BaseCY", c.canvas_height);
    // A single device reporting 1920x1080, which is the picture the created camera is fitted from.
    ct::set_fake_camera_devices(
        {{"Castkit Test Camera", ct::make_device_id("Castkit Test Camera"), {{1920, 1080}}}});
    ct::Stage stage("empty", false);
    // The kind's display name is taken already.
    stage.keep(ct::create_fake_feedback("Castkit fake camera"));
    ASSERT_EQ(EnsureCameraAndFilter(), kCodeOk);
    const auto items = items_of(stage.scene());
    const Item *item = find_kind(items, ct::kCameraKind);
    ASSERT_TRUE(item);
    // The kind's display name made unique (the camera of the first case may still be on its way
    // out when the second one is made).
    if (c.bounds == OBS_BOUNDS_SCALE_INNER)
      EXPECT_EQ(item->name, "Castkit fake camera 2");
    else
      EXPECT_EQ(item->name.rfind("Castkit fake camera ", 0), 0u) << item->name;
    EXPECT_TRUE(item->locked);
    EXPECT_EQ(item->bounds, c.bounds) << c.canvas_width << "x" << c.canvas_height;
  }
}

TEST_F(SceneTest, ACameraWithoutAUsbDeviceIsRefused)
{
  // A device id made with "pci" does not count as a USB camera, so the scene's camera gets no
  // filter and Ensure reports no camera.
  ct::set_fake_camera_devices({{"Board camera", ct::make_device_id("Board camera", "pci"), {{1280, 720}}}});
  ct::Stage stage("pci", false);
  obs_source_t *camera = stage.add_camera("camera");
  EXPECT_EQ(EnsureCameraAndFilter(), kCodeNoCamera);
  EXPECT_EQ(ai_filter_count(camera), 0u);
  EXPECT_FALSE(CheckValid());

  // Nothing to create one from either.
  ct::set_fake_camera_devices({});
  ct::Stage bare("bare", false);
  EXPECT_EQ(EnsureCameraAndFilter(), kCodeNoCamera);
  EXPECT_TRUE(items_of(bare.scene()).empty());
}

TEST_F(SceneTest, WithoutACurrentSceneNothingIsDone)
{
  // With no current scene, Ensure returns kCodeNoCamera and CheckValid is false.
  ct::frontend::set_current_scene(nullptr);
  EXPECT_EQ(EnsureCameraAndFilter(), kCodeNoCamera);
  EXPECT_FALSE(CheckValid());
}

TEST_F(SceneTest, CleanUpsCoverEveryScene)
{
  ct::Stage stage("first", false);
  obs_scene_t *other = stage.add_other_scene("second");
  obs_source_t *camera = stage.add_camera("camera");
  obs_source_t *legacy = stage.add_camera("legacy", true, ct::kQuintarCameraKind);
  obs_source_t *elsewhere = stage.keep(ct::create_fake_camera("elsewhere"));
  stage.add(elsewhere, true, other);
  stage.add(stage.keep(ct::create_fake_camera("legacy two", nullptr, ct::kQuintarCameraKind)), true, other);
  obs_source_t *feedback = stage.keep(ct::create_fake_feedback("feedback"));
  stage.add(feedback, true, other);
  // All four sources get a filter, including the legacy camera and the feedback source, so the
  // check below can show which kinds RemoveAIFilters clears.
  for (obs_source_t *s : {camera, legacy, elsewhere, feedback})
    add_ai_filter(s);

  // Filters come off only the plain camera kind, in both scenes; the legacy camera and the
  // feedback source keep theirs.
  RemoveAIFilters();
  EXPECT_EQ(ai_filter_count(camera), 0u);
  EXPECT_EQ(ai_filter_count(elsewhere), 0u);
  EXPECT_EQ(ai_filter_count(legacy), 1u);
  EXPECT_EQ(ai_filter_count(feedback), 1u);

  // Items of the legacy kind go from both scenes, while the plain cameras stay in each.
  RemoveLegacyCameraItems();
  for (obs_scene_t *scene : {stage.scene(), other}) {
    const auto items = items_of(scene);
    EXPECT_FALSE(find_kind(items, ct::kQuintarCameraKind));
    EXPECT_TRUE(find_kind(items, ct::kCameraKind));
  }
}

} // namespace
