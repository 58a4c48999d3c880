/*
 * Tests the camera simulator through the public controller classes: missing cameras, the call log,
 * shared zoom state, failure injection, firmware scripts and description files. The simulator is
 * one process-wide object, so the fixture resets it before and after each test.
 */
#include "uvc/uvc_camera.hpp"
#include "uvc/uvc_sim.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <utility>

namespace {

class UvcSim : public ::testing::Test {
protected:
  void SetUp() override { uvc::sim::reset(); }
  void TearDown() override { uvc::sim::reset(); }
};

using uvc::sim::info_of;

TEST_F(UvcSim, EmptyDescriptionFailsEveryCall)
{
  // The camera is plugged, but the controllers are built with an empty path, which matches no
  // camera. Each call then fails and leaves its output arguments unchanged.
  uvc::sim::plug({});
  uvc::UVCCameraController uvc_ctl(uvc::UVCCameraInfo{});
  uvc::UVCCameraExtendController ext(uvc::UVCCameraInfo{});
  int16_t b = 7;
  std::string serial = "keep";
  uvc::DeviceStatus status;
  EXPECT_FALSE(uvc_ctl.GetBrightnessValue(b));
  EXPECT_FALSE(uvc_ctl.SetZoomAbsolute(100));
  EXPECT_FALSE(ext.GetSerialNumber(serial));
  EXPECT_FALSE(ext.GetDeviceStatus(status));
  EXPECT_FALSE(ext.FirmwareUpgrade("/x", nullptr));
  EXPECT_EQ(b, 7);
  EXPECT_EQ(serial, "keep");
  for (const auto &call : uvc::sim::calls())
    EXPECT_FALSE(call.ok) << call.text();
}

TEST_F(UvcSim, SetsChangeStateAndTheLogTellsControllersApart)
{
  // Both controllers talk to the same camera. The log tells them apart by controller name and
  // flattens the relative pan-tilt arguments into four numbers, with bytes printed as numbers.
  std::string path = uvc::sim::plug({});
  uvc::UVCCameraController uvc_ctl(info_of(path));
  uvc::UVCCameraExtendController ext(info_of(path));
  EXPECT_TRUE(uvc_ctl.SetPanTiltAbsolute(3, -2));
  EXPECT_TRUE(ext.SetPanTiltAbsolute(4, 5));
  EXPECT_TRUE(ext.SetPanTiltRelative({5, 255}, {0, 0}));
  int pan = 0, tilt = 0;
  EXPECT_TRUE(ext.GetPanTiltAbsoluteValue(pan, tilt));
  EXPECT_EQ(pan, 4);
  EXPECT_EQ(tilt, 5);
  EXPECT_EQ(uvc::sim::call_texts(path),
            (std::vector<std::string>{"uvc.SetPanTiltAbsolute(3,-2)", "ext.SetPanTiltAbsolute(4,5)",
                                      "ext.SetPanTiltRelative(5,255,0,0)", "ext.GetPanTiltAbsoluteValue()"}));
}

// The camera has one zoom: the host frame's zoom, the "real" zoom and the standard control's
// value are the same, whichever call set it last.
TEST_F(UvcSim, HostFrameReportsThePresentZoom)
{
  std::string path = uvc::sim::plug({});
  uvc::UVCCameraController uvc_ctl(info_of(path));
  uvc::UVCCameraExtendController ext(info_of(path));
  const auto reported = [&] {
    uvc::VideoMode mode{};
    uvc::VideoModeAuxiliaryData aux;
    EXPECT_TRUE(ext.GetVideoMode(mode, aux));
    uint16_t real = 0;
    EXPECT_TRUE(ext.GetRealZoomValue(real));
    int32_t zoom = 0;
    EXPECT_TRUE(uvc_ctl.GetZoomAbsolute(zoom));
    EXPECT_EQ(real, zoom);
    return std::make_pair(aux.zoom, zoom);
  };
  using Reported = std::pair<uint16_t, int32_t>;
  // Before any host frame the auxiliary zoom reads 0xFFFF, while the camera's zoom starts at 100.
  EXPECT_EQ(reported(), (Reported{0xFFFF, 100})) << "no host frame reported yet";
  ASSERT_TRUE(ext.SetHostPTZ({170, 3, 4, 5140}));
  EXPECT_EQ(reported(), (Reported{170, 170}));
  ASSERT_TRUE(uvc_ctl.SetZoomAbsolute(100));
  EXPECT_EQ(reported(), (Reported{100, 100}));
  ASSERT_TRUE(ext.SetHostPTZ({0, 5, 6, 5140}));
  EXPECT_EQ(reported(), (Reported{100, 100})) << "zoom 0 keeps the present zoom";
}

TEST_F(UvcSim, FailureInjectionCountsDownAndUnplugFailsLaterCalls)
{
  std::string path = uvc::sim::plug({});
  uvc::UVCCameraController ctl(info_of(path));
  // The two armed failures are used up by the first two calls. The third succeeds and is the only
  // one that stores its value.
  uvc::sim::fail(path, "SetContrastValue", 2);
  EXPECT_FALSE(ctl.SetContrastValue(10));
  EXPECT_FALSE(ctl.SetContrastValue(11));
  EXPECT_TRUE(ctl.SetContrastValue(12));
  EXPECT_EQ(uvc::sim::state(path).contrast, 12);

  // An empty path arms the failure for every camera. Passing 0 as the count clears it again.
  uvc::sim::fail("", "GetZoomAbsolute");
  int32_t zoom = 0;
  EXPECT_FALSE(ctl.GetZoomAbsolute(zoom));
  uvc::sim::fail("", "GetZoomAbsolute", 0);
  EXPECT_TRUE(ctl.GetZoomAbsolute(zoom));

  uvc::sim::unplug(path);
  // The controller still holds the unplugged path, so its calls fail. The prefilled list comes
  // back empty rather than keeping its old entry.
  EXPECT_FALSE(ctl.GetZoomAbsolute(zoom));
  std::vector<uvc::UVCCameraInfo> list{{"x", "y"}};
  EXPECT_TRUE(uvc::GetUVCCameraList(list));
  EXPECT_TRUE(list.empty());
}

TEST_F(UvcSim, FirmwareScriptRunsWithTheProgressCallback)
{
  std::string path = uvc::sim::plug({});
  uvc::UVCCameraExtendController ext(info_of(path));
  std::vector<int> statuses;
  // The script's return value decides the upgrade result. It is called once for each upgrade, with
  // the file name and the progress callback.
  uvc::sim::set_firmware_script([](const std::string &, const std::string &file, const auto &progress) {
    progress(0, uvc::FirmwareUpgradeNeedDriver);
    return file == "good.bin";
  });
  auto record = [&](int32_t, uvc::FirmwareUpgradeStatus s) { statuses.push_back(s); };
  EXPECT_FALSE(ext.FirmwareUpgrade("bad.bin", record));
  EXPECT_TRUE(ext.FirmwareUpgrade("good.bin", record));
  // Each upgrade reported one status, and the failed upgrade still counts in firmware_upgrades.
  EXPECT_EQ(statuses, (std::vector<int>{6, 6}));
  EXPECT_EQ(uvc::sim::state(path).firmware_upgrades, 2);
}

TEST_F(UvcSim, DescriptionFile)
{
  std::string file = ::testing::TempDir() + "uvc_sim_cameras.txt";
  {
    std::ofstream out(file);
    // The first camera has a fixed path and two formats, the second of which carries its own 25
    // fps. The second camera gets a generated path and is marked inactive.
    out << "# two cameras\n[camera]\nfriendly_name=Quintar Webcam 2\ndevice_path=\\\\?\\usb#a\nserial=SER2\n"
           "formats=1920x1080,1080x1920x25\nplay_res=1080x1920x25\nproduct_id=4c02\n"
           "[camera]\nfriendly_name=Quintar Camera\nactive=0\n";
  }
  ASSERT_TRUE(uvc::sim::load_description_file(file));
  std::vector<uvc::UVCCameraInfo> list;
  uvc::GetUVCCameraList(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].friendly_name, "Quintar Webcam 2");
  EXPECT_EQ(list[0].product_id, 0x4c02);
  auto s = uvc::sim::state(list[0].device_path);
  EXPECT_EQ(s.serial, "SER2");
  ASSERT_EQ(s.formats.size(), 2u);
  EXPECT_EQ(s.formats[1].fps, 25u);
  EXPECT_EQ(s.play_height, 1920u);
  EXPECT_EQ(uvc::sim::state(list[1].device_path).status.active, 0);
  // A file that cannot be opened gives false and plugs nothing.
  EXPECT_FALSE(uvc::sim::load_description_file(file + ".missing"));
  std::remove(file.c_str());
}

} // namespace
