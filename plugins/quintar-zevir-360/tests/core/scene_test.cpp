/*
 * Tests scene-level camera helpers on the private scene that CameraScene makes current. The
 * helpers covered are turning source settings into Camera records, collecting one entry per
 * camera, finding the webcam source, changing a source's resolution, and switching the canvas
 * orientation in the profile. A final test checks how GlobalService dispatches work to its target
 * thread. Every fake camera made here starts at kResolution, and canvas checks read the profile
 * both in memory and from basic.ini on disk.
 */
#include "scene_fixture.hpp"

#include "camera.hpp"
#include "global_service.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <util/config-file.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using castkit::testing::process_events_until;

namespace {

// Because every camera starts at this value, setting the same resolution again reports no change.
constexpr char kResolution[] = "1280x720";

obs_source_t *camera_source(const char *name, const std::string &device_id)
{
  return wc_test::camera_source(name, device_id, "dshow_input", kResolution);
}

class Scene : public wc_test::CameraScene {
protected:
  Scene() : CameraScene("webcam scene") {}
  void SetUp() override
  {
    CameraScene::SetUp();
    // Resets the per-device logging state so the "first seeing poll" check starts from nothing.
    reset_scene_camera_logging();
  }
  obs_source_t *add(const char *name, const std::string &device_id, const char *kind = "dshow_input")
  {
    return add_camera(name, device_id, kind, kResolution);
  }
  // Changes only the in-memory profile; the file on disk is unchanged until config_save runs.
  static void set_canvas(int cx, int cy)
  {
    config_set_uint(fe::profile_config(), "Video", "BaseCX", cx);
    config_set_uint(fe::profile_config(), "Video", "BaseCY", cy);
  }
  static std::string profile_file()
  {
    std::ifstream in(fe::config_dir() + "/basic.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Scene, CameraRecordsFromSources)
{
  // The name is the text before the first colon, and the match is case-sensitive. "quintar webcam"
  // keeps its name but gets model 0, and an id with no colon yields an empty name.
  struct Case {
    const char *id;
    int model;
    const char *name;
  } cases[] = {
      {"Quintar Webcam 2:\\\\?\\usb#vid_1&pid_2", 2, "Quintar Webcam 2"},
      {"Quintar Webcam:x", 1, "Quintar Webcam"},
      {"Quintar Camera:x:y", 1, "Quintar Camera"},
      {"quintar webcam:x", 0, "quintar webcam"},
      {"Quintar Webcam", 0, ""},
  };
  for (const Case &c : cases) {
    obs_source_t *s = camera_source("c", c.id);
    Camera cam = camera_from_source(s, false);
    EXPECT_EQ(cam.model, c.model) << c.id;
    EXPECT_EQ(cam.name, c.name) << c.id;
    // The device id is kept only when a name could be parsed from it.
    EXPECT_EQ(cam.device_id, cam.name.empty() ? "" : c.id);
    obs_source_release(s);
  }
  EXPECT_EQ(camera_from_source(nullptr, true).model, 0);

  Camera cam;
  cam.name = "Quintar Webcam";
  cam.serial = "ABCDEF";
  EXPECT_EQ(cam.display_name(), "Quintar Webcam");
  // A six-character serial adds nothing to the display name. This nine-character serial appends a
  // dash and its last six characters.
  cam.serial = "XYZABCDEF";
  EXPECT_EQ(cam.display_name(), "Quintar Webcam-ABCDEF");
}

TEST_F(Scene, CollectingGivesOneEntryPerCameraAndLogsUntilADeviceIsSeen)
{
  auto &host = castkit::testing::ObsHost::instance();
  host.clear_log();
  std::vector<Camera> cams;
  collect_scene_cameras(cams);
  EXPECT_TRUE(cams.empty());

  // The first two sources share one device, and "other" has a name that is not a Quintar one; only
  // two entries come out.
  add("one", "Quintar Webcam:\\\\?\\usb#a");
  add("two", "Quintar Webcam:\\\\?\\usb#a");
  add("other", "Some Camera:\\\\?\\usb#b");
  add("three", "Quintar Webcam 2:\\\\?\\usb#c");
  collect_scene_cameras(cams);
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[1].model, 2);
  // Each of the four sources is logged once, including the one that does not match.
  EXPECT_EQ(host.log_count("[quintar: webcam] source camera dev:"), 4u);
  cams.clear();
  collect_scene_cameras(cams);
  EXPECT_EQ(host.log_count("[quintar: webcam] source camera dev:"), 4u)
      << "logged on the first seeing poll only";
}

TEST_F(Scene, FindingTheWebcamSourceFallsBackToTheLastDshowSource)
{
  // No source added before "mine" carries this device id, so the fallback path is taken first.
  CameraRegistry::instance().current_camera().set_name("Quintar Webcam");
  CameraRegistry::instance().current_camera().device_id = "Quintar Webcam:\\\\?\\usb#a";
  add("first", "Other:1");
  obs_source_t *second = add("second", "Other:2");
  add("quintar kind", "Other:3", "quintar_dshow_input");
  // With no exact match, the last source of kind dshow_input wins, and the quintar_dshow_input
  // source added after it is passed over.
  EXPECT_EQ(find_webcam_source(), second);
  obs_source_t *mine = add("mine", "Quintar Webcam:\\\\?\\usb#a", "quintar_dshow_input");
  // An exact device-id match wins even when the source is of the other kind.
  EXPECT_EQ(find_webcam_source(), mine);

  // An empty resolution, or the current 1280x720, returns false. A new value is written together
  // with res_type 1.
  EXPECT_FALSE(set_camera_resolution(mine, ""));
  EXPECT_FALSE(set_camera_resolution(mine, "1280x720"));
  EXPECT_TRUE(set_camera_resolution(mine, "1920x1080"));
  obs_data_t *s = obs_source_get_settings(mine);
  EXPECT_STREQ(obs_data_get_string(s, "resolution"), "1920x1080");
  EXPECT_EQ(obs_data_get_int(s, "res_type"), 1);
  obs_data_release(s);
}

TEST_F(Scene, CanvasSwitchIsRefusedWhileAnyOutputRunsAndLeavesTheProfileAlone)
{
  set_canvas(1920, 1080);
  config_save(fe::profile_config());
  const std::string before = profile_file();
  // The relay procedure's reply lets a multi-output target count as a running output.
  auto &relay = castkit::testing::record_proc("void __quintar_relay_cast_GetStreamingActive()");

  struct Case {
    const char *what;
    std::function<void()> arrange;
  } cases[] = {
      {"recording", [] { fe::set_recording_active(true); }},
      {"streaming", [] { fe::set_streaming_active(true); }},
      {"virtual camera", [] { fe::set_virtualcam_active(true); }},
      {"multi-output target",
       [&] {
         // Writes active=1 into the call data, so the relay reports that an output is active.
         relay.set_reply([](calldata_t *cd) { castkit::testing::write_through<uint8_t>(cd, "active", 1); });
       }},
  };
  for (const Case &c : cases) {
    c.arrange();
    EXPECT_FALSE(switch_canvas_orientation(1)) << c.what;
    EXPECT_EQ(profile_file(), before) << c.what;
    EXPECT_EQ(fe::call_count("obs_frontend_reset_video"), 0u) << c.what;
    // Clears the front-end flags and the relay reply so one case does not leak into the next.
    fe::reset();
    relay.set_reply(nullptr);
  }
}

TEST_F(Scene, CanvasSwitchWritesTheProfileResetsVideoAndFitsTheCamera)
{
  set_canvas(1000, 1000);
  EXPECT_TRUE(is_portrait_canvas());
  // A 1000x1000 canvas is already portrait, so asking for portrait succeeds without resetting
  // video.
  EXPECT_TRUE(switch_canvas_orientation(1)) << "a square canvas already counts as portrait";
  EXPECT_EQ(fe::call_count("obs_frontend_reset_video"), 0u);

  set_canvas(1920, 1080);
  // The reset handler applies the profile's video values to the host, so the new canvas takes
  // effect.
  fe::set_reset_video_handler([] { fe::apply_profile_video(); });
  CameraRegistry::instance().current_camera().set_name("Quintar Webcam");
  CameraRegistry::instance().current_camera().device_id = "Quintar Webcam:\\\\?\\usb#a";
  obs_source_t *cam = add("cam", "Quintar Webcam:\\\\?\\usb#a");

  ASSERT_TRUE(switch_canvas_orientation(1));
  EXPECT_TRUE(is_portrait_canvas());
  EXPECT_EQ(config_get_uint(fe::profile_config(), "Video", "OutputCX"), 720u);
  // The swapped base size of 1920 high must also reach basic.ini, not only the in-memory profile.
  EXPECT_NE(profile_file().find("BaseCY=1920"), std::string::npos) << "saved to the file";
  obs_data_t *s = obs_source_get_settings(cam);
  // The current camera's source, matched by device id, is moved to a portrait resolution.
  EXPECT_STREQ(obs_data_get_string(s, "resolution"), "1088x1920");
  obs_data_release(s);
  obs_sceneitem_t *item = obs_scene_find_source(scene_, "cam");
  vec2 bounds;
  obs_sceneitem_get_bounds(item, &bounds);
  // The scene item is bounded to the new 1080x1920 canvas and scaled inside it.
  EXPECT_EQ(bounds.x, 1080);
  EXPECT_EQ(bounds.y, 1920);
  EXPECT_EQ(obs_sceneitem_get_bounds_type(item), OBS_BOUNDS_SCALE_INNER);

  ASSERT_TRUE(switch_canvas_orientation(0));
  EXPECT_FALSE(is_portrait_canvas());

  // Back to the host's canvas for the other tests.
  config_set_uint(fe::profile_config(), "Video", "BaseCX", castkit::testing::ObsHost::kCanvasWidth);
  config_set_uint(fe::profile_config(), "Video", "BaseCY", castkit::testing::ObsHost::kCanvasHeight);
  config_set_uint(fe::profile_config(), "Video", "OutputCX", castkit::testing::ObsHost::kCanvasWidth);
  config_set_uint(fe::profile_config(), "Video", "OutputCY", castkit::testing::ObsHost::kCanvasHeight);
  fe::apply_profile_video();
}

TEST(GlobalService, RunsInlineOnTheTargetThreadAndQueuesInOrderFromOthers)
{
  castkit::testing::qt_app();
  auto &service = GlobalService::Instance();
  bool ran = false;
  // With no target thread set, the work is refused and does not run.
  EXPECT_FALSE(service.RunInUI([&] { ran = true; })) << "no target yet";
  EXPECT_FALSE(ran);

  service.SetTarget(QThread::currentThread());
  EXPECT_TRUE(service.RunInUI([&] { ran = true; }));
  EXPECT_TRUE(ran) << "inline on the UI thread";

  std::vector<int> order;
  // Calls made from another thread are queued, and they run in posting order only once the target
  // thread processes its events.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      service.RunInUI([&order, i] { order.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "queued, not run on the worker";
  ASSERT_TRUE(process_events_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

} // namespace
