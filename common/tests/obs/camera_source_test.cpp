/*
 * Tests the scene and source wrappers for camera capture sources, using libobs with fake source
 * kinds and a fake front end. Each case builds fake cameras whose settings hold a device id and an
 * "active" flag, places them in scenes, and checks which sources the wrappers find, count as
 * active, switch off or fit. The suite registers the fake kinds ahead of the base suite set-up.
 * Every case clears the fake camera devices ahead of the base case set-up. Cases that install
 * front-end scenes or a current scene reset the fake front end before releasing their scenes.
 */
#include "common/obs/camera_source.hpp"
#include "common/obs/obs_wrappers.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;
namespace ct = castkit::testing;

namespace {

class CameraCase : public ObsCase {
protected:
  // Runs once per suite. The warm-up camera is released as soon as it is made, so only its kind's
  // lasting state outlives it.
  static void SetUpTestSuite()
  {
    ct::register_fake_kinds();
    ObsCase::SetUpTestSuite();
    // The first camera of the process registers its kind's lasting tables.
    obs_source_release(ct::create_fake_camera("camera warm-up"));
  }

  void SetUp() override
  {
    // Clearing the fake devices here keeps what one case's cameras recorded, such as activate
    // calls, from showing up in the next case.
    ct::reset_fake_camera_devices();
    ObsCase::SetUp();
  }

  // A camera of the kind with the device and "active" state; caller releases.
  static obs_source_t *camera(const char *name, const std::string &device, bool active,
                              const char *kind = ct::kCameraKind)
  {
    // The auto-release frees only this settings object. The caller still owns the returned source
    // and must release it.
    OBSDataAutoRelease s = obs_data_create();
    obs_data_set_string(s, kVideoDeviceIdKey, device.c_str());
    obs_data_set_bool(s, kActiveKey, active);
    return ct::create_fake_camera(name, s, kind);
  }
};

// kUsbA uses the helper's defaults and is the device the USB search below finds. kUsbB names the
// usb bus, vid and pid explicitly. kPci sits on the pci bus.
const std::string kUsbA = ct::make_device_id("Cam A");
const std::string kUsbB = ct::make_device_id("Cam B", "usb", "abcd", "0001");
const std::string kPci = ct::make_device_id("Capture Card", "pci");

} // namespace

TEST_F(CameraCase, FindItemSourceMatchesPartOfTheKind)
{
  OBSSourceAutoRelease colour = color("colour");
  OBSSourceAutoRelease cam = camera("dshow cam", kUsbA, true);
  obs_scene_t *raw = make_scene("camera kinds", {colour, cam});
  ObsSource scene(obs_scene_get_source(raw));

  // The lookup matches a fragment of the kind id, so "input" reaches the camera item and not the
  // colour item.
  ObsSource found = scene.find_item_source("input");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.get(), cam.Get());
  EXPECT_EQ(scene.find_camera_source().get(), cam.Get());
  obs_scene_release(raw);
}

// The type search accepts any kind whose id contains "dshow_input". has_active_item counts only
// sources of that exact kind whose "active" setting is true.
TEST_F(CameraCase, TypeSearchFindsContainingKindsButActivityCountsOnlyExactOnes)
{
  OBSSourceAutoRelease quintar = camera("quintar cam", kUsbA, true, ct::kQuintarCameraKind);
  OBSSourceAutoRelease off = camera("dshow cam off", kUsbB, false);
  obs_scene_t *raw = make_scene("type search", {quintar, off});
  CameraSource scene(obs_scene_get_source(raw));

  ObsSource found = scene.find_item_source_of_type();
  ASSERT_TRUE(found);
  EXPECT_EQ(found.get(), quintar.Get()); // "quintar_dshow_input" contains "dshow_input"
  EXPECT_EQ(scene.find_camera_source().get(), quintar.Get());
  EXPECT_FALSE(scene.has_active_item()); // the active one is not exactly "dshow_input"

  // The setting is changed in place. has_active_item reads it when called, so the same scene
  // wrapper now reports an active item. The settings reference is dropped again right away.
  obs_data_t *s = obs_source_get_settings(off);
  obs_data_set_bool(s, kActiveKey, true);
  obs_data_release(s);
  EXPECT_TRUE(scene.has_active_item());

  // is_valid and is_camera_input test the wrapped source's own kind, and a scene's kind is
  // neither.
  EXPECT_FALSE(scene.is_valid()); // a scene is no camera
  EXPECT_FALSE(scene.is_camera_input());
  obs_scene_release(raw);
}

TEST_F(CameraCase, CameraWrappersTellKindAndActivity)
{
  OBSSourceAutoRelease on = camera("on", kUsbA, true);
  OBSSourceAutoRelease off = camera("off", kUsbA, false);
  OBSSourceAutoRelease quintar = camera("quintar", kUsbA, true, ct::kQuintarCameraKind);
  OBSSourceAutoRelease colour = color("colour");

  // CameraSource::is_valid accepts only the exact kind, while is_camera_input also accepts the
  // quintar kind (see 269-271). DshowSource::is_valid accepts both kinds, and its is_active is
  // false for a colour source or a null one.
  CameraSource cam(on.Get());
  EXPECT_STREQ(cam.type_id(), "dshow_input");
  EXPECT_TRUE(cam.is_valid());
  EXPECT_TRUE(cam.has_type_id());
  EXPECT_TRUE(cam.is_active());
  EXPECT_FALSE(cam.is_active(off));

  CameraSource qcam(quintar.Get());
  EXPECT_FALSE(qcam.is_valid());
  EXPECT_TRUE(qcam.is_camera_input());

  DshowSource d_on(on.Get()), d_off(off.Get()), d_q(quintar.Get()), d_colour(colour.Get());
  EXPECT_TRUE(d_on.is_valid());
  EXPECT_TRUE(d_on.is_active());
  EXPECT_FALSE(d_off.is_active());
  EXPECT_TRUE(d_q.is_valid());
  EXPECT_FALSE(d_colour.is_valid());
  EXPECT_FALSE(d_colour.is_active());
  EXPECT_FALSE(DshowSource(ObsSource::adopt(nullptr)).is_active());
}

TEST_F(CameraCase, DeactivatesOnlyActiveCaptureSourcesOfTheDevice)
{
  OBSSourceAutoRelease same_on = camera("same device on", kUsbA, true);
  OBSSourceAutoRelease same_off = camera("same device off", kUsbA, false);
  OBSSourceAutoRelease other_on = camera("other device on", kUsbB, true);
  OBSSourceAutoRelease quintar_on = camera("quintar same device", kUsbA, true, ct::kQuintarCameraKind);
  OBSSourceAutoRelease no_device = camera("no device", "", true);
  obs_scene_t *raw = make_scene("device users", {same_on, same_off, other_on, quintar_on, no_device});
  CameraSource scene(obs_scene_get_source(raw));

  // Only same_on is switched off, with a single activate(false) call. It is the one source that is
  // of the exact kind, active and on this device.
  scene.deactivate_device_users(kUsbA.c_str());
  EXPECT_EQ(ct::fake_camera_activate_calls(same_on), std::vector<bool>{false});
  for (obs_source_t *untouched : {same_off.Get(), other_on.Get(), quintar_on.Get(), no_device.Get()})
    EXPECT_TRUE(ct::fake_camera_activate_calls(untouched).empty()) << obs_source_get_name(untouched);

  scene.deactivate_device_users(""); // an empty device never matches the empty ids
  scene.deactivate_device_users(nullptr);
  EXPECT_TRUE(ct::fake_camera_activate_calls(no_device).empty());
  // The first call switched it off: a second one leaves it alone.
  scene.deactivate_device_users(kUsbA.c_str());
  EXPECT_EQ(ct::fake_camera_activate_calls(same_on), std::vector<bool>{false});
  obs_scene_release(raw);
}

TEST_F(CameraCase, UsbCameraSearchWalksTheSceneListInOrder)
{
  OBSSourceAutoRelease quintar_usb = camera("quintar usb", kUsbA, true, ct::kQuintarCameraKind);
  OBSSourceAutoRelease pci = camera("pci", kPci, true);
  OBSSourceAutoRelease usb_b = camera("usb b", kUsbB, false);
  OBSSourceAutoRelease usb_a = camera("usb a", kUsbA, true);
  obs_scene_t *s1 = make_scene("list one", {quintar_usb, pci});
  obs_scene_t *s2 = make_scene("list two", {usb_b});
  obs_scene_t *s3 = make_scene("list three", {usb_a});

  // The search walks the scene list in the order the front end gives it. With no scenes it finds
  // nothing.
  EXPECT_FALSE(find_usb_camera_source()); // no scenes
  ct::frontend::set_scenes({obs_scene_get_source(s1)});
  EXPECT_FALSE(find_usb_camera_source()); // the USB camera there is not a "dshow_input"
  // s3 comes before s2 in this list, so the active usb_a in s3 is found. The pci camera and the
  // quintar-kind USB camera in s1 are skipped.
  ct::frontend::set_scenes({obs_scene_get_source(s1), obs_scene_get_source(s3), obs_scene_get_source(s2)});
  ObsSource found = find_usb_camera_source();
  EXPECT_EQ(found.get(), usb_a.Get());

  ct::frontend::reset();
  obs_scene_release(s1);
  obs_scene_release(s2);
  obs_scene_release(s3);
}

TEST_F(CameraCase, TypeItemsBoundsFitExactCameras)
{
  OBSSourceAutoRelease cam = camera("fit cam", kUsbA, true);
  OBSSourceAutoRelease quintar = camera("fit quintar", kUsbA, true, ct::kQuintarCameraKind);
  obs_scene_t *raw = make_scene("camera bounds", {cam, quintar});
  CameraSource scene(obs_scene_get_source(raw));
  // Only exact-kind camera items get the bounds. The quintar-kind item keeps OBS_BOUNDS_NONE,
  // while the dshow item gets a 640 by 360 box with alignment 0.
  scene.set_type_items_bounds(OBS_BOUNDS_SCALE_OUTER);

  obs_transform_info a{}, b{};
  obs_sceneitem_get_info(obs_scene_find_source(raw, "fit cam"), &a);
  obs_sceneitem_get_info(obs_scene_find_source(raw, "fit quintar"), &b);
  EXPECT_EQ(a.bounds_type, OBS_BOUNDS_SCALE_OUTER);
  EXPECT_EQ(a.bounds_alignment, 0u);
  EXPECT_FLOAT_EQ(a.bounds.x, 640.0f);
  EXPECT_FLOAT_EQ(a.bounds.y, 360.0f);
  EXPECT_EQ(b.bounds_type, OBS_BOUNDS_NONE);
  obs_scene_release(raw);
}

TEST_F(CameraCase, CurrentSceneWrapperFollowsTheFrontEnd)
{
  // A default-built wrapper takes the front end's current scene and converts to false when there
  // is none.
  EXPECT_FALSE(CameraSource()); // no current scene
  OBSSourceAutoRelease cam = camera("current cam", kUsbA, true);
  obs_scene_t *raw = make_scene("current scene", {cam});
  ct::frontend::set_current_scene(obs_scene_get_source(raw));
  {
    CameraSource current;
    EXPECT_EQ(current.get(), obs_scene_get_source(raw));
    EXPECT_EQ(current.find_camera_source().get(), cam.Get());
    ObsSource(nullptr).set_current_scene();
  }
  // By the time the block has ended, the fake front end must have logged exactly one
  // set-current-scene call.
  EXPECT_EQ(ct::frontend::call_count("obs_frontend_set_current_scene"), 1u);
  // The front end is reset before the scene is released, so the fake no longer points at it.
  ct::frontend::reset();
  obs_scene_release(raw);
}
