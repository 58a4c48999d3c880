/*
 * Checks the fake source kinds registered into the shared libobs host, namely the cameras and the
 * feedback source. Kinds are registered once for the suite in SetUpTestSuite. TearDown clears the
 * fake camera device list so one test's devices never reach another. Camera frames are fed as raw
 * BGRA and read back through a probe filter to check size, orientation and channel order. A second
 * run of the same feed must leave libobs's allocation count unchanged. Property lists, settings
 * updates applied on the video tick, and the per-source activate procedure are checked through the
 * public libobs API.
 */
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/test_kinds.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>

#include <string>
#include <vector>

using namespace castkit::testing;

namespace {

class FakeKinds : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    register_test_kinds();
    register_fake_kinds();
  }
  void TearDown() override { reset_fake_camera_devices(); }
};

// Returns each list item's name and string value; a missing property gives an empty vector rather
// than a crash.
std::vector<std::pair<std::string, std::string>> list_items(obs_properties_t *props, const char *name)
{
  std::vector<std::pair<std::string, std::string>> items;
  obs_property_t *p = obs_properties_get(props, name);
  for (size_t i = 0; p && i < obs_property_list_item_count(p); ++i)
    items.emplace_back(obs_property_list_item_name(p, i), obs_property_list_item_string(p, i));
  return items;
}

} // namespace

TEST_F(FakeKinds, RegistrationIsOncePerProcess)
{
  register_fake_kinds(); // again: nothing new is registered
  EXPECT_TRUE(fake_kind_registered(kFakeCamera));
  EXPECT_TRUE(fake_kind_registered(kFakeQuintarCamera));
  EXPECT_TRUE(fake_kind_registered(kFakeFeedbackBrowser));
  // Registering a kind twice would make libobs log "already exists", so an absent message shows
  // the second call registered nothing.
  EXPECT_FALSE(ObsHost::instance().log_contains("already exists"));
}

namespace {
// Feeds one patterned frame and one solid frame through a camera with a probe filter on output
// channel 0, then detaches both. Being called twice lets the caller compare allocations.
void feed_and_read_back()
{
  auto &host = ObsHost::instance();
  {
    OBSSourceAutoRelease camera = create_fake_camera("Camera");
    OBSSourceAutoRelease probe = obs_source_create_private(kProbeFilterId, "probe", nullptr);
    obs_source_filter_add(camera, probe);
    obs_set_output_source(0, camera);

    // Left half red, right half blue, bottom row green: orientation and channel order.
    const uint32_t w = 32, h = 16;
    std::vector<uint8_t> bgra(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // The colours are written as ARGB; red is 0xFFFF0000.
        uint32_t argb = y == h - 1 ? 0xFF00FF00 : x < w / 2 ? 0xFFFF0000 : 0xFF0000FF;
        uint8_t *px = &bgra[(y * w + x) * 4];
        // Stored little-endian as B, G, R, A: red becomes bytes 00 00 FF FF, which is BGRA order.
        px[0] = argb & 0xFF;
        px[1] = (argb >> 8) & 0xFF;
        px[2] = (argb >> 16) & 0xFF;
        px[3] = argb >> 24;
      }
    fake_camera_output(camera, w, h, bgra.data());
    ASSERT_TRUE(
        host.drain_ui_until([&] { return obs_source_get_width(camera) == w; }, std::chrono::seconds(5)));
    ASSERT_TRUE(probe_wait(probe, 2));
    ProbeFrame f = probe_last(probe);
    ASSERT_EQ(f.width, w);
    ASSERT_EQ(f.height, h);
    // Red at top-left and blue at top-right show no mirroring and no red/blue swap. Green on the
    // bottom row shows no vertical flip.
    EXPECT_EQ(f.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(f.pixel(w - 1, 0), 0xFF0000FFu);
    EXPECT_EQ(f.pixel(3, h - 1), 0xFF00FF00u);

    fake_camera_output_color(camera, w, h, 0xFF123456);
    ASSERT_TRUE(host.drain_ui_until(
        [&] {
          probe_wait(probe, 1, 100);
          return probe_last(probe).pixel(5, 5) == 0xFF123456u;
        },
        std::chrono::seconds(5)));

    // Clears the output first, so no render is in progress when the filter is removed.
    obs_set_output_source(0, nullptr);
    remove_filter_between_frames(camera, probe);
  }
}
} // namespace

TEST_F(FakeKinds, CameraFramesReachTheCanvasExactly)
{
  auto &host = ObsHost::instance();
  feed_and_read_back(); // the first asynchronous frames also fill libobs's lasting caches
  long before = host.settled_allocs();
  feed_and_read_back();
  // Any reference or buffer kept from the second pass would change the settled count.
  EXPECT_EQ(host.settled_allocs(), before);
}

TEST_F(FakeKinds, CameraPropertiesListDevicesAndTheSelectedDevicesResolutions)
{
  std::string usb = make_device_id("USB Cam", "usb", "2bd9", "0011");
  std::string pci = make_device_id("Capture Card", "pci", "1234", "5678");
  // The id is the name, a colon and a device path with the vid/pid (or ven/dev) values; rfind at 0
  // checks the prefix.
  EXPECT_EQ(usb.rfind("USB Cam:\\\\?\\usb#22vid_2bd9&pid_0011&mi_00#22", 0), 0u);
  EXPECT_NE(pci.find(":\\\\?\\pci#22ven_1234&dev_5678#22"), std::string::npos);
  set_fake_camera_devices(
      {{"Capture Card", pci, {{800, 600}, {640, 480}}}, {"USB Cam", usb, {{1920, 1080}, {1280, 720}}}});

  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_bool(settings, "active", false);
  OBSSourceAutoRelease camera = create_fake_camera("Camera", settings);
  // The camera is created with active false, and its property list is built from the fake device
  // list set above.
  obs_properties_t *props = obs_source_properties(camera);
  ASSERT_NE(props, nullptr);
  auto devices = list_items(props, "video_device_id");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1], std::make_pair(std::string("USB Cam"), usb));
  // No device selected yet: the first device's resolutions.
  EXPECT_EQ(list_items(props, "resolution"), (std::vector<std::pair<std::string, std::string>>{
                                                 {"800x600", "800x600"}, {"640x480", "640x480"}}));
  EXPECT_NE(obs_properties_get(props, "res_type"), nullptr);

  // Selecting a device and marking the property modified refreshes the resolution list.
  OBSDataAutoRelease current = obs_source_get_settings(camera);
  obs_data_set_string(current, "video_device_id", usb.c_str());
  // Returns true because the modified callback rebuilt the list. Reading the resolution list again
  // shows the USB camera's sizes in place of the capture card's.
  EXPECT_TRUE(obs_property_modified(obs_properties_get(props, "video_device_id"), current));
  auto resolutions = list_items(props, "resolution");
  ASSERT_EQ(resolutions.size(), 2u);
  EXPECT_EQ(resolutions[0].first, "1920x1080");
  obs_properties_destroy(props);

  // The update counter is read first, so the wait below looks for exactly one more update caused
  // by this call.
  int updates = fake_camera_update_count(camera);
  obs_data_set_string(current, "resolution", "1280x720");
  obs_source_update(camera, current); // applied on the next video tick
  EXPECT_TRUE(ObsHost::instance().drain_ui_until(
      [&] { return fake_camera_update_count(camera) == updates + 1; }, std::chrono::seconds(5)));
}

TEST_F(FakeKinds, ActivateProcedureRecordsCallsAndWritesTheSetting)
{
  // Both camera kinds must behave the same; SCOPED_TRACE names the kind in any failure.
  for (const char *kind : {kCameraKind, kQuintarCameraKind}) {
    SCOPED_TRACE(kind);
    OBSSourceAutoRelease camera = create_fake_camera("Camera", nullptr, kind);
    EXPECT_STREQ(obs_source_get_id(camera), kind);
    EXPECT_TRUE(is_fake_camera(camera));
    OBSDataAutoRelease settings = obs_source_get_settings(camera);
    EXPECT_TRUE(obs_data_get_bool(settings, "active")); // the capture source's default

    // The procedure both writes "active" into the source's settings and records each requested
    // value in call order.
    EXPECT_TRUE(ProcCall("activate").on(camera).set_bool("active", false).call());
    EXPECT_FALSE(obs_data_get_bool(settings, "active"));
    EXPECT_TRUE(ProcCall("activate").on(camera).set_bool("active", true).call());
    EXPECT_EQ(fake_camera_activate_calls(camera), (std::vector<bool>{false, true}));
    EXPECT_TRUE(obs_data_get_bool(settings, "active"));
    // The procedure is the source's own, not a global one.
    EXPECT_FALSE(ProcCall("activate").set_bool("active", true).call());
  }
}

// Without width/height settings the feedback source is 800x600. New values take effect only after
// a video tick, hence the drain.
TEST_F(FakeKinds, FeedbackSourceTakesItsSizeFromItsSettings)
{
  OBSSourceAutoRelease feedback = create_fake_feedback("Quintar Video Feedback");
  ASSERT_NE(feedback.Get(), nullptr);
  EXPECT_STREQ(obs_source_get_id(feedback), kFeedbackKind);
  EXPECT_EQ(obs_source_get_width(feedback), 800u);
  EXPECT_EQ(obs_source_get_height(feedback), 600u);
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "width", 1280);
  obs_data_set_int(settings, "height", 720);
  obs_source_update(feedback, settings); // applied on the next video tick
  EXPECT_TRUE(ObsHost::instance().drain_ui_until([&] { return obs_source_get_width(feedback) == 1280u; },
                                                 std::chrono::seconds(5)));
  EXPECT_EQ(obs_source_get_height(feedback), 720u);
  EXPECT_FALSE(is_fake_camera(feedback));
  EXPECT_TRUE(fake_camera_activate_calls(feedback).empty());
}
