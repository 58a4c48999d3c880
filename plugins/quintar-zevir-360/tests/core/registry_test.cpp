/*
 * Exercises the CameraRegistry singleton against simulated UVC cameras: refresh_devices builds
 * device objects from plugged cameras, match_sources maps scene-source descriptions onto those
 * devices, and select_camera changes the current device. The current device also decides which
 * ConfigLinkRegistry entry is current. The registry, the config links and the simulator are
 * process-wide, so each test clears all three before and after it runs.
 */
#include "sim_fixture.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quintar::wc;
using wc_test::plug;

namespace {

// Builds a Camera the way a scene source describes one: the device id is "name:path", using the
// path that plug returned.
Camera source_of(const std::string &name, const std::string &path)
{
  Camera cam;
  cam.set_name(name);
  cam.device_id = name + ":" + path;
  return cam;
}

class CameraRegistryTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    castkit::testing::qt_app();
    wc_test::reset_all();
  }
  void TearDown() override { wc_test::reset_all(); }
  // This is a reference to the shared singleton, which is why SetUp and TearDown both call
  // reset_all.
  CameraRegistry &reg = CameraRegistry::instance();
};

TEST_F(CameraRegistryTest, TwoSourcesOfOneCameraGiveOneEntryAndTheFirstMatchBecomesCurrent)
{
  std::string a = plug("Quintar Webcam", "SERIAL-A");
  std::string b = plug("Quintar Webcam 2", "SERIAL-B");
  ASSERT_EQ(reg.refresh_devices(), 2);
  // The four sources are two identical sources of the second camera, one for the first camera, and
  // one whose path matches no plugged camera; three entries are expected.
  std::vector<Camera> sources{source_of("Quintar Webcam 2", b), source_of("Quintar Webcam 2", b),
                              source_of("Quintar Webcam", a), source_of("Quintar Webcam", "elsewhere")};
  std::vector<Camera> matched;
  // The return value is the index of the current camera in matched. It is 0 here because the first
  // source's camera becomes current.
  EXPECT_EQ(reg.match_sources(sources, matched), 0);
  ASSERT_EQ(matched.size(), 3u);
  EXPECT_EQ(matched[0].serial, "SERIAL-B");
  EXPECT_EQ(reg.current_device()->serial(), "SERIAL-B");
  EXPECT_EQ(reg.current_camera().device_id, sources[0].device_id);
  // The current settings link is the one owned by the current device.
  EXPECT_EQ(ConfigLinkRegistry::instance().current(), reg.current_device()->settings());

  // The current camera keeps its place on the next match.
  std::vector<Camera> reordered{sources[2], sources[0]};
  // B is still current but is now second in the list, so the index returned is 1.
  EXPECT_EQ(reg.match_sources(reordered, matched), 1);

  EXPECT_TRUE(reg.select_camera(matched[0]));
  EXPECT_EQ(reg.current_device()->serial(), "SERIAL-A");
  // A camera named "Quintar Webcam" is model 1, and the current link follows the newly selected
  // device.
  EXPECT_EQ(ConfigLinkRegistry::instance().current()->model(), 1);
}

TEST_F(CameraRegistryTest, InactiveCamerasAreLeftOutAndCannotBeSelected)
{
  std::string a = plug("Quintar Webcam", "SERIAL-A");
  std::string b = plug("Quintar Camera", "SERIAL-B");
  // B is marked inactive before the refresh, so the registry sees it as inactive from the start.
  uvc::sim::update(b, [](auto &s) { s.status.active = 0; });
  reg.refresh_devices();
  std::vector<Camera> matched;
  // When the only source is an inactive camera, nothing matches, so the result is -1 and matched
  // is empty.
  EXPECT_EQ(reg.match_sources({source_of("Quintar Camera", b)}, matched), -1);
  EXPECT_TRUE(matched.empty());
  EXPECT_EQ(reg.match_sources({source_of("Quintar Webcam", a)}, matched), 0);
  Camera inactive = source_of("Quintar Camera", b);
  inactive.serial = "SERIAL-B";
  // A known serial does not help because the device is inactive; the selection is refused and A
  // stays current. An unknown serial is refused as well.
  EXPECT_FALSE(reg.select_camera(inactive));
  EXPECT_EQ(reg.current_device()->serial(), "SERIAL-A");
  inactive.serial = "unknown";
  EXPECT_FALSE(reg.select_camera(inactive));
}

TEST_F(CameraRegistryTest, IdentityIsKeptUnplugFallsBackAndReplugAppliesStoredSettingsAgain)
{
  std::string a = plug("Quintar Webcam", "SERIAL-A");
  // The stored settings exist before the camera appears and are keyed by model 1 and the serial.
  ConfigLink *settings = ConfigLinkRegistry::instance().create(1, "SERIAL-A");
  ImageSettings stored;
  stored.brightness = 77;
  settings->set_image_settings(stored);
  settings->set_all_gesture(false);

  reg.refresh_devices();
  auto device = reg.device("SERIAL-A");
  ASSERT_TRUE(device);
  EXPECT_EQ(uvc::sim::state(a).brightness, 77) << "stored settings applied when the camera appears";
  EXPECT_FALSE(uvc::sim::state(a).all_gesture);
  std::vector<Camera> matched;
  reg.match_sources({source_of("Quintar Webcam", a)}, matched);
  EXPECT_TRUE(reg.current_device()->IsAvailable());

  // The brightness is changed only in the simulator, so the assertion below can show that a second
  // refresh does not reapply stored settings.
  uvc::sim::update(a, [](auto &s) { s.brightness = 10; });
  uvc::sim::clear_calls();
  reg.refresh_devices();
  EXPECT_EQ(reg.device("SERIAL-A"), device) << "a known camera keeps its object";
  EXPECT_EQ(uvc::sim::state(a).brightness, 10) << "and is not set up again";

  uvc::sim::unplug(a);
  // After the unplug, current_device still returns an object, but it is unavailable and reports
  // model 0.
  EXPECT_EQ(reg.refresh_devices(), 0);
  EXPECT_EQ(reg.device_count(), 0u);
  EXPECT_FALSE(reg.current_device()->IsAvailable());
  EXPECT_EQ(reg.current_device()->model(), 0);

  // Replugging at the same path creates a new device object and reapplies the stored brightness of
  // 77.
  plug("Quintar Webcam", "SERIAL-A", a);
  reg.refresh_devices();
  EXPECT_NE(reg.device("SERIAL-A"), device);
  EXPECT_EQ(uvc::sim::state(a).brightness, 77);
}

TEST_F(CameraRegistryTest, CamerasWithoutASerialAreIgnored)
{
  std::string a = plug("Quintar Webcam", "");
  std::string b = plug("Quintar Webcam", "SERIAL-B");
  // The empty-serial camera is skipped and B's serial read fails once, so the first refresh finds
  // nothing and the second finds only B.
  uvc::sim::fail(b, "GetSerialNumber", 1);
  EXPECT_EQ(reg.refresh_devices(), 0);
  EXPECT_EQ(reg.refresh_devices(), 1);
  EXPECT_EQ(reg.device_count(), 1u);
}

} // namespace
