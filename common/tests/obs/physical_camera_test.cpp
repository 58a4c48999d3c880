/*
 * Tests camera discovery and setup. CameraProperties reads the device and resolution lists of a
 * camera source. PhysicalCameraSource adopts an existing capture source or creates one, and steers
 * it toward a USB device and a resolution suited to the canvas. The suite registers fake camera
 * kinds whose device list SetUp fills: a PCI card first, a USB camera with three sizes and a
 * second USB camera with one, on a 640 by 360 canvas. The fakes record activate calls and updates,
 * so cases can check what the wrapper touched.
 */
#include "common/obs/physical_camera.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;
namespace ct = castkit::testing;

namespace {

// Device ids carry a bus and, for USB, vendor and product parts. kVirtual is a bare string not
// built by make_device_id.
const std::string kUsb = ct::make_device_id("USB Cam", "usb", "046d", "085e");
const std::string kUsb2 = ct::make_device_id("Second USB Cam", "usb", "1111", "2222");
const std::string kPci = ct::make_device_id("Capture Card", "pci");
const std::string kVirtual = "Virtual Camera";

class PhysicalCamera : public ObsCase {
protected:
  // The fake kinds are registered before the base set-up. Creating and releasing one camera here
  // keeps its first-use allocations out of each case's balance check.
  static void SetUpTestSuite()
  {
    ct::register_fake_kinds();
    ObsCase::SetUpTestSuite();
    obs_source_release(ct::create_fake_camera("physical warm-up"));
  }

  void SetUp() override
  {
    // The device list is set per case, so a case that replaces it does not leak into the next one.
    ct::set_fake_camera_devices({
        {"Capture Card", kPci, {{720, 576}}},
        {"USB Cam", kUsb, {{3840, 2160}, {1920, 1080}, {640, 480}}},
        {"Second USB Cam", kUsb2, {{1280, 720}}},
    });
    set_canvas(640, 360);
    ObsCase::SetUp();
  }

  void TearDown() override
  {
    // The base teardown checks for leaks first; the canvas and devices are restored after it.
    ObsCase::TearDown();
    set_canvas(640, 360);
    ct::reset_fake_camera_devices();
  }

  // The canvas size is read from the profile's Video BaseCX and BaseCY entries.
  static void set_canvas(uint64_t cx, uint64_t cy)
  {
    config_set_uint(ct::frontend::profile_config(), "Video", "BaseCX", cx);
    config_set_uint(ct::frontend::profile_config(), "Video", "BaseCY", cy);
  }

  // Builds a camera source already set to a device and resolution with resolution type 0 and the
  // given active flag.
  static obs_source_t *existing(const char *name, const std::string &device, const char *resolution,
                                bool active)
  {
    OBSDataAutoRelease s = obs_data_create();
    obs_data_set_string(s, kVideoDeviceIdKey, device.c_str());
    obs_data_set_string(s, kResolutionKey, resolution);
    obs_data_set_int(s, kResTypeKey, 0);
    obs_data_set_bool(s, kActiveKey, active);
    return ct::create_fake_camera(name, s);
  }

  static std::string setting(obs_source_t *src, const char *key)
  {
    ObsSourceSettings s(src);
    return s.get_string(key);
  }
  static bool active(obs_source_t *src) { return ObsSourceSettings(src).get_bool(kActiveKey); }
};

} // namespace

TEST_F(PhysicalCamera, DevicesAndResolutionsComeFromTheProperties)
{
  OBSSourceAutoRelease cam = existing("listing", kUsb, "", true);
  CameraProperties props(cam);
  // The vector starts with one entry, yet ends with 3, so get_devices replaces its contents rather
  // than appending.
  std::vector<CameraDeviceId> devices{CameraDeviceId{}};
  props.get_devices(devices);
  ASSERT_EQ(devices.size(), 3u);
  // The devices come in the order of the device list, with the PCI card first.
  EXPECT_EQ(devices[0].bus, "pci");
  EXPECT_EQ(devices[1].name, "USB Cam");
  EXPECT_EQ(devices[1].vid, "046d");
  EXPECT_EQ(devices[1].pid, "085e");
  EXPECT_EQ(devices[1].id, kUsb);

  auto strategy = props.get_resolution_strategy();
  ASSERT_TRUE(strategy);
  // From 3840x2160, 1920x1080 and 640x480, the strategy picks 1920x1080 for any aspect.
  EXPECT_EQ(strategy->pick(kAspectAny), ResolutionRadioStrategy::Size(1920, 1080));

  CameraProperties none(nullptr);
  // Properties over a null source clear the vector and give no strategy.
  none.get_devices(devices);
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(none.get_resolution_strategy());

  OBSSourceAutoRelease colour = color("no lists");
  CameraProperties plain(colour);
  EXPECT_FALSE(plain.get_resolution_strategy());
}

TEST_F(PhysicalCamera, DeviceListSkipsEntriesWithoutNameOrPath)
{
  ct::set_fake_camera_devices({{"Virtual", kVirtual, {}}, {"USB Cam", kUsb, {{1280, 720}}}});
  OBSSourceAutoRelease cam = existing("virtual", kVirtual, "", true);
  std::vector<CameraDeviceId> devices;
  CameraProperties(cam).get_devices(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, kUsb);
}

TEST_F(PhysicalCamera, AdoptingAUsbCameraKeepsItsDeviceAndResolution)
{
  OBSSourceAutoRelease cam = existing("adopted usb", kUsb2, "1280x720", false);
  {
    // Adopted without activation, a camera already on a USB device keeps its settings and is
    // neither updated nor activated.
    PhysicalCameraSource phys(cam, false);
    EXPECT_TRUE(phys.is_valid());
    EXPECT_TRUE(phys.usb_device_found());
  }
  EXPECT_EQ(setting(cam, kVideoDeviceIdKey), kUsb2);
  EXPECT_EQ(setting(cam, kResolutionKey), "1280x720");
  EXPECT_TRUE(ct::fake_camera_activate_calls(cam).empty());
  EXPECT_EQ(ct::fake_camera_update_count(cam), 0);

  // Asking for activation on an inactive camera makes exactly one activate(true) call.
  PhysicalCameraSource activated(cam, true);
  EXPECT_EQ(ct::fake_camera_activate_calls(cam), std::vector<bool>{true});
  EXPECT_EQ(setting(cam, kVideoDeviceIdKey), kUsb2);

  // Already active: no second call.
  PhysicalCameraSource again(cam, true);
  EXPECT_EQ(ct::fake_camera_activate_calls(cam), std::vector<bool>{true});
}

TEST_F(PhysicalCamera, AdoptingANonUsbCameraMovesItToTheFirstUsbDevice)
{
  // Each expected size has the canvas's shape: 640x360 matches 1920x1080 and 800x600 matches
  // 640x480. No size on the list has the shape of 2560x1080, so its case gets "0x0".
  for (auto [cx, cy, expected] :
       {std::tuple{640, 360, "1920x1080"}, std::tuple{800, 600, "640x480"}, std::tuple{2560, 1080, "0x0"}}) {
    SCOPED_TRACE(expected);
    set_canvas(cx, cy);
    OBSSourceAutoRelease cam = existing("adopted pci", kPci, "720x576", true);
    PhysicalCameraSource phys(cam, true);
    EXPECT_TRUE(phys.is_valid());
    EXPECT_EQ(setting(cam, kVideoDeviceIdKey), kUsb);
    // The resolution list of the new device, picked for the canvas's class without falling back.
    EXPECT_EQ(setting(cam, kResolutionKey), expected);
    // Resolution type goes from the 0 set by existing() to 1 along with the new size.
    EXPECT_EQ(ObsSourceSettings(cam).get_int(kResTypeKey), 1);
    EXPECT_TRUE(ct::fake_camera_activate_calls(cam).empty()); // it was on already
  }
}

TEST_F(PhysicalCamera, AdoptingWithoutAnyUsbDeviceChangesNothing)
{
  ct::set_fake_camera_devices({{"Capture Card", kPci, {{720, 576}}}});
  OBSSourceAutoRelease cam = existing("pci only", kPci, "720x576", false);
  // With no USB device anywhere, the camera is left untouched and is not activated despite the
  // request.
  PhysicalCameraSource phys(cam, true);
  EXPECT_FALSE(phys.is_valid());
  EXPECT_FALSE(phys.usb_device_found());
  EXPECT_EQ(setting(cam, kVideoDeviceIdKey), kPci);
  EXPECT_EQ(setting(cam, kResolutionKey), "720x576");
  EXPECT_TRUE(ct::fake_camera_activate_calls(cam).empty());
}

TEST_F(PhysicalCamera, AdoptingSomethingElseIsNotACamera)
{
  OBSSourceAutoRelease colour = color("not a camera");
  PhysicalCameraSource phys(colour, true);
  EXPECT_FALSE(phys.is_valid());
  // A null source gives an invalid wrapper that also tests false.
  PhysicalCameraSource none(static_cast<obs_source_t *>(nullptr), true);
  EXPECT_FALSE(none.is_valid());
  EXPECT_FALSE(none);

  // The suite's own capture kind is a camera input too.
  OBSDataAutoRelease s = obs_data_create();
  obs_data_set_string(s, kVideoDeviceIdKey, kPci.c_str());
  OBSSourceAutoRelease quintar = ct::create_fake_camera("quintar capture", s, ct::kQuintarCameraKind);
  PhysicalCameraSource q(quintar, false);
  EXPECT_TRUE(q.is_valid());
  // The move to the USB device happens even without activation.
  EXPECT_EQ(setting(quintar, kVideoDeviceIdKey), kUsb);
}

TEST_F(PhysicalCamera, CreatingPicksTheUsbDeviceAndAFittingResolution)
{
  OBSSourceAutoRelease taken = color("Camera");
  // Arguments are the base name, whether to activate, and optional settings. "Camera" is taken, so
  // the new source is "Camera 2".
  PhysicalCameraSource phys("Camera", true, nullptr);
  ASSERT_TRUE(phys);
  EXPECT_STREQ(obs_source_get_name(phys.get()), "Camera 2");
  EXPECT_STREQ(phys.id(), "dshow_input");
  EXPECT_TRUE(phys.is_valid());
  // 1920x1080 has the same shape as the 640 by 360 canvas.
  EXPECT_TRUE(phys.resolution_fits_canvas());
  EXPECT_EQ(setting(phys.get(), kVideoDeviceIdKey), kUsb);
  EXPECT_EQ(setting(phys.get(), kResolutionKey), "1920x1080");
  EXPECT_EQ(ObsSourceSettings(phys.get()).get_int(kResTypeKey), 1);
  EXPECT_TRUE(active(phys.get()));

  EXPECT_TRUE(host().log_contains("[quintar] [Camera] id: = video_device_id"));
  // The resolutions logged are those of the chosen device (the list was refreshed).
  EXPECT_TRUE(host().log_contains("[quintar] Cur camera solution: 3840x2160"));
  // The PCI card is first on the list, but its sizes are never logged.
  EXPECT_FALSE(host().log_contains("Cur camera solution: 720x576"));
}

TEST_F(PhysicalCamera, CreatingOnACanvasOfAnotherShapeReportsNoFit)
{
  set_canvas(800, 600);
  ct::set_fake_camera_devices({{"USB Cam", kUsb, {{1920, 1080}, {1280, 720}}}});
  // No size of the only device matches the 800 by 600 canvas. Creation still sets 1920x1080 but
  // reports no fit, and the camera stays inactive.
  PhysicalCameraSource phys("Camera", false, nullptr);
  EXPECT_TRUE(phys.is_valid());
  EXPECT_FALSE(phys.resolution_fits_canvas());
  EXPECT_EQ(setting(phys.get(), kResolutionKey), "1920x1080");
  EXPECT_FALSE(active(phys.get()));
}

TEST_F(PhysicalCamera, CreatingWithoutUsbDevicesTakesTheLastOne)
{
  const std::string pci2 = ct::make_device_id("Second Card", "pci");
  ct::set_fake_camera_devices({{"Capture Card", kPci, {{720, 576}}}, {"Second Card", pci2, {{1280, 720}}}});
  // Without a USB device the last listed device is chosen. Its 1280x720 fits the canvas, but the
  // source is not valid because the device is not USB.
  PhysicalCameraSource phys("Camera", true, nullptr);
  ASSERT_TRUE(phys);
  EXPECT_FALSE(phys.usb_device_found());
  EXPECT_FALSE(phys.is_valid());
  EXPECT_EQ(setting(phys.get(), kVideoDeviceIdKey), pci2);
  EXPECT_EQ(setting(phys.get(), kResolutionKey), "1280x720");
  EXPECT_TRUE(phys.resolution_fits_canvas());
}

TEST_F(PhysicalCamera, CreatingWithSettingsKeepsThemUntilTheChoice)
{
  ct::set_fake_camera_devices({});
  OBSDataAutoRelease s = obs_data_create();
  obs_data_set_int(s, kResTypeKey, 0);
  obs_data_set_string(s, "extra", "kept");
  // With no devices there is no size to choose. The caller's resolution type 0 and its extra key
  // survive, and the device id stays empty.
  PhysicalCameraSource phys("Camera", true, s);
  ASSERT_TRUE(phys);
  EXPECT_FALSE(phys.is_valid());
  EXPECT_FALSE(phys.resolution_fits_canvas());
  EXPECT_EQ(setting(phys.get(), kResolutionKey), "0x0"); // no devices, no sizes
  EXPECT_EQ(ObsSourceSettings(phys.get()).get_int(kResTypeKey), 0);
  EXPECT_EQ(setting(phys.get(), "extra"), "kept");
  EXPECT_EQ(setting(phys.get(), kVideoDeviceIdKey), "");
}
