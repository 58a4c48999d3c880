/*
 * Checks CZiro360Impl against the simulated UVC layer: how it applies and stores image settings,
 * picks composition styles, builds its resolution list, matches cameras, parses firmware versions,
 * moves and keeps presets. make() plugs one simulated camera whose name decides its model, creates
 * the device from that camera's info, links it to the fixture's ConfigLink and then clears the
 * recorded calls. Each check therefore sees only the calls of the step under test. Tests read
 * those calls as texts, inject failures with uvc::sim::fail and change the camera's state with
 * uvc::sim::update.
 */
#include "sim_fixture.hpp"

#include "camera.hpp"

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace quintar::wc;
using castkit::testing::process_events_until;
using wc_test::info_of;
using wc_test::plug;

namespace {

class Device : public ::testing::Test {
protected:
  void SetUp() override
  {
    // qt_app makes sure an application object exists for the event-driven moves; reset_all empties
    // the simulation before and after each test.
    castkit::testing::qt_app();
    wc_test::reset_all();
  }
  void TearDown() override { wc_test::reset_all(); }

  // Every call plugs with the same serial; path_hint, when given, shapes the device path so
  // Matches can be tested on its tail. Calls are cleared after set_settings so nothing sent by
  // Create or linking shows up in a test's list.
  std::shared_ptr<CZiro360Impl> make(const std::string &name, const std::string &path_hint = {})
  {
    path_ = plug(name, "QW01A000001", path_hint);
    auto device = CZiro360Impl::Create(info_of(path_));
    device->set_settings(&settings_);
    uvc::sim::clear_calls();
    return device;
  }

  std::string path_;
  // Stands in for the stored settings; the tests read it to see what each method stores.
  ConfigLink settings_;
};

TEST_F(Device, ApplySequenceSendsEveryStepEvenAfterAFailure)
{
  auto device = make("Quintar Webcam");
  uvc::sim::fail(path_, "SetWhitebalanceTemperatureMode", 1);
  ImageSettings s;
  s.auto_exposure = false;
  s.auto_white_balance = false;
  s.iso = 400;
  s.shutter_speed = 60;
  s.wb_temperature = 4000;
  // One failed step makes the result false, yet all nine calls are still sent in order; the unset
  // brightness, contrast, saturation and sharpness go out as 50.
  EXPECT_FALSE(device->ApplyImageSettings(s));
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.EnableAutoExposure(0)", "ext.SetISOValue(400)",
                                      "uvc.SetShutterSpeed(60)", "uvc.SetWhitebalanceTemperatureMode(0)",
                                      "uvc.SetWhitebalanceTemperatureValue(4000)",
                                      "uvc.SetBrightnessValue(50)", "uvc.SetContrastValue(50)",
                                      "uvc.SetSaturationValue(50)", "uvc.SetSharpnessValue(50)"}));
  // Applying only talks to the camera, so the stored settings stay at their defaults.
  EXPECT_EQ(settings_.image_settings(), ImageSettings{}) << "applying stores nothing";

  uvc::sim::clear_calls();
  EXPECT_TRUE(device->ResetImageSettings());
  EXPECT_EQ(uvc::sim::call_texts(path_).size(), 7u) << "auto exposure and white balance skip their values";
}

TEST_F(Device, ResetStoresDefaultsWhateverTheCameraSaid)
{
  // Even when the camera refuses a step and Reset returns false, the stored settings go back to
  // the defaults, dropping the brightness of 3.
  auto device = make("Quintar Webcam");
  ImageSettings s;
  s.brightness = 3;
  settings_.set_image_settings(s);
  uvc::sim::fail(path_, "SetBrightnessValue");
  EXPECT_FALSE(device->ResetImageSettings());
  EXPECT_EQ(settings_.image_settings(), ImageSettings{});
}

// Brightness 70 is stored only by a model 1 camera whose call succeeded. A failed call or a model
// 2 camera leaves 50, and an unknown name returns false and sends nothing.
TEST_F(Device, SettersStoreOnlyOnSuccessAndOnlyForModel1)
{
  struct Case {
    const char *name;
    bool fail;
    bool result;
    int16_t stored;
  } cases[] = {
      {"Quintar Webcam", false, true, 70},
      {"Quintar Webcam", true, false, 50},
      {"Quintar Webcam 2", false, true, 50},
      {"Other Camera", false, false, 50},
  };
  for (const Case &c : cases) {
    settings_.set_image_settings(ImageSettings{});
    auto device = make(c.name);
    if (c.fail)
      uvc::sim::fail(path_, "SetBrightnessValue");
    EXPECT_EQ(device->SetBrightness(70), c.result) << c.name;
    EXPECT_EQ(settings_.image_settings().brightness, c.stored) << c.name;
    if (std::string(c.name) == "Other Camera") {
      EXPECT_TRUE(uvc::sim::call_texts(path_).empty()) << "model 0 sends nothing";
    }
    // Clears the injected failure before the next case plugs again.
    uvc::sim::fail(path_, "SetBrightnessValue", 0);
  }
  auto device = make("Quintar Webcam");
  // Whitebalance mode 0 is stored as auto_white_balance false, and an exposure compensation of
  // -1.5 is stored unchanged.
  EXPECT_TRUE(device->SetWhitebalanceMode(0));
  EXPECT_FALSE(settings_.image_settings().auto_white_balance);
  EXPECT_TRUE(device->SetExposureCompensation(-1.5f));
  EXPECT_FLOAT_EQ(settings_.image_settings().exposure_compensation, -1.5f);
}

TEST_F(Device, CompositionStyleRules)
{
  struct Case {
    const char *name;
    uvc::CompositionStyle sdk;
    int style;
    bool sent;
  } cases[] = {
      {"Quintar Webcam 2", uvc::CompositionStyleFullBody, 2, true},
      {"Quintar Webcam 2", uvc::CompositionStyleHead, 1, false},
      {"Quintar Webcam", uvc::CompositionStyleNone, 3, true},
      {"Quintar Webcam", uvc::CompositionStyleHalfBody, 2, false},
  };
  // Enabling AI zoom reports the camera's style as a number: model 2 maps full body to 2 and head
  // to 1, and model 1 maps none to 3 and half body to 2. The sent column says which of these are
  // written back with SetCompositionStyle.
  for (const Case &c : cases) {
    auto device = make(c.name);
    uvc::sim::update(path_, [&](auto &s) { s.composition_style = c.sdk; });
    int style = -1;
    EXPECT_TRUE(device->EnableAIZoom(true, style)) << c.name;
    EXPECT_EQ(style, c.style) << c.name << " sdk " << c.sdk;
    auto calls = uvc::sim::call_texts(path_);
    bool sent = std::find(calls.begin(), calls.end(),
                          "ext.SetCompositionStyle(" + std::to_string(c.style) + ")") != calls.end();
    EXPECT_EQ(sent, c.sent) << c.name << " sdk " << c.sdk;
  }

  auto device = make("Quintar Webcam");
  int style = -1;
  // Disabling reports style 0 and sends only the video mode and extended function calls.
  EXPECT_TRUE(device->EnableAIZoom(false, style));
  EXPECT_EQ(style, 0);
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.SetVideoMode(0)", "ext.EnableExtendFuncWork(0,0)"}));

  // A style seen once is remembered, answered when the camera answers out of range, and sent
  // back when the object goes.
  uvc::sim::update(path_, [](auto &s) { s.composition_style = uvc::CompositionStyleHalfBody; });
  ASSERT_TRUE(device->GetCompositionStyle(style));
  // 9 is outside the enum, so the device answers with the half body style it saw last, which is 2.
  uvc::sim::update(path_, [](auto &s) { s.composition_style = static_cast<uvc::CompositionStyle>(9); });
  ASSERT_TRUE(device->GetCompositionStyle(style));
  EXPECT_EQ(style, 2);
  uvc::sim::clear_calls();
  // Destroying the device writes the remembered style back to the camera.
  device.reset();
  EXPECT_EQ(uvc::sim::call_texts(path_), (std::vector<std::string>{"ext.SetCompositionStyle(2)"}));
}

TEST_F(Device, ResolutionListIsFilteredSortedAndCached)
{
  auto device = make("Quintar Webcam");
  uvc::sim::update(path_, [](auto &s) {
    // 0x720 and 100000x5 are dropped, and 1920x1080 at 30 and at 60 frames becomes one entry.
    s.formats = {{1280, 720, 30},  {1080, 1920, 30}, {960, 1280, 30}, {1920, 1080, 30},
                 {1920, 1080, 60}, {0, 720, 30},     {100000, 5, 30}};
    s.play_width = 1080;
    s.play_height = 1920;
  });
  uint32_t w = 0, h = 0;
  std::vector<quintar::Resolution> list;
  // The result 2 is the index of the playing size, 1080x1920, in a list that puts the landscape
  // sizes first and orders each group largest first.
  EXPECT_EQ(device->GetResolutionList(0, w, h, list), 2);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].to_string(), "1920x1080");
  EXPECT_EQ(list[1].to_string(), "1280x720");
  EXPECT_EQ(list[2].to_string(), "1080x1920");
  EXPECT_EQ(list[3].to_string(), "960x1280");

  list.clear();
  uvc::sim::update(path_, [](auto &s) { s.formats.clear(); });
  // With first argument 1 the list from the earlier call is used, even though the camera now lists
  // nothing; it yields only 1080x1920, at index 0.
  EXPECT_EQ(device->GetResolutionList(1, w, h, list), 0) << "the cache outlives the camera's list";
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].to_string(), "1080x1920");

  auto fresh = make("Quintar Webcam");
  uvc::sim::update(path_, [](auto &s) { s.formats.clear(); });
  list.clear();
  // A device with no cached list and no formats returns -1, and it also returns -1 when the
  // playing width is 0.
  EXPECT_EQ(fresh->GetResolutionList(0, w, h, list), -1);
  uvc::sim::update(path_, [](auto &s) { s.play_width = 0; });
  EXPECT_EQ(fresh->GetResolutionList(0, w, h, list), -1);
}

TEST_F(Device, MatchesComparesNameTailAndModel)
{
  // Both ids end in the same 45 x's after different prefixes.
  const std::string tail(45, 'x');
  auto device = make("Quintar Webcam", "\\\\?\\usb#PREFIX-A" + tail);
  Camera cam;
  cam.set_name("Quintar Webcam");
  cam.device_id = "Quintar Webcam:\\\\?\\usb#other-prefix" + tail;
  EXPECT_TRUE(device->Matches(cam)) << "only the last 45 characters count";
  cam.device_id.back() = 'y';
  EXPECT_FALSE(device->Matches(cam));
  // An id shorter than 45 characters still matches, but the model and the name must both agree.
  cam.device_id = "short";
  EXPECT_TRUE(device->Matches(cam));
  cam.model = 2;
  EXPECT_FALSE(device->Matches(cam));
  cam.set_name("Quintar Camera");
  EXPECT_FALSE(device->Matches(cam));
}

TEST_F(Device, FirmwareVersionTable)
{
  struct Case {
    int model;
    const char *text;
    int version;
  } cases[] = {
      {1, "12_345", 12 * 10000 + 345},
      {1, "1_2_3", -1},
      {1, "12", -1},
      {1, "1234567", -1},
      {1, "99999999999_1", -1},
      {1, "214748_3647", 2147483647},
      {1, "214748_3648", -1},
      {2, "v1.2.3.4_b", 1020304},
      {2, "v1.2_b", 1020000},
      {2, "1.2.3.4_b", -1},
      {2, "v1.2.3.4", -1},
      {2, "v1.2.3.4.5_b", 1020304},
      {2, "v3000.0.0.0_b", -1},
      {0, "1_2", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CZiro360Impl::ParseFirmwareVersion(c.model, c.text), c.version) << c.model << " " << c.text;

  auto device = make("Quintar Webcam");
  // 2_10 read from the camera gives 20010 by the model 1 rule.
  uvc::sim::update(path_, [](auto &s) { s.info.firmware_version = "2_10"; });
  int v = 0;
  EXPECT_TRUE(device->GetFirmwareVersion(v));
  EXPECT_EQ(v, 20010);
}

TEST_F(Device, SteppedMoveWalksPanThenTilt)
{
  auto device = make("Quintar Webcam");
  // Starting from pan 0 and tilt 0, the move goes one step at a time: pan to 3 first, then tilt to
  // -2. moving() turns false at the end.
  ASSERT_TRUE(device->MoveToAbsoluteAngle(3, -2, 1));
  ASSERT_TRUE(process_events_until([&] { return !device->moving(); }));
  auto calls = uvc::sim::call_texts(path_);
  std::vector<std::string> moves;
  for (auto &c : calls)
    if (c.rfind("uvc.SetPanTiltAbsolute", 0) == 0)
      moves.push_back(c);
  EXPECT_EQ(moves, (std::vector<std::string>{"uvc.SetPanTiltAbsolute(1,0)", "uvc.SetPanTiltAbsolute(2,0)",
                                             "uvc.SetPanTiltAbsolute(3,0)", "uvc.SetPanTiltAbsolute(3,-1)",
                                             "uvc.SetPanTiltAbsolute(3,-2)"}));

  uvc::sim::clear_calls();
  // A target equal to the present position returns true without starting a move.
  EXPECT_TRUE(device->MoveToAbsoluteAngle(3, -2, 1)) << "already there";
  EXPECT_FALSE(device->moving());
}

TEST_F(Device, SteppedMoveClampsAndANewMoveReplacesTheRunningOne)
{
  auto device = make("Quintar Webcam");
  // With this boundary, a target of 100, -100 ends at pan 2, tilt -1.
  uvc::sim::update(path_, [](auto &s) { s.boundary = {0, 0, 1, -1, 2, -2}; });
  ASSERT_TRUE(device->MoveToAbsoluteAngle(100, -100, 1));
  ASSERT_TRUE(process_events_until([&] { return !device->moving(); }));
  EXPECT_EQ(uvc::sim::state(path_).pan, 2);
  EXPECT_EQ(uvc::sim::state(path_).tilt, -1);

  uvc::sim::update(path_, [](auto &s) { s.boundary = {0, 0, 100, -100, 100, -100}; });
  ASSERT_TRUE(device->MoveToAbsoluteAngle(50, 0, 100000)); // never ticks in this test
  // The camera is moved behind the device's back, so the replacing move can only reach 8 by
  // reading the camera's pan.
  uvc::sim::update(path_, [](auto &s) { s.pan = 10; });
  ASSERT_TRUE(device->MoveToAbsoluteAngle(8, 0, 1));
  ASSERT_TRUE(process_events_until([&] { return !device->moving(); }));
  EXPECT_EQ(uvc::sim::state(path_).pan, 8) << "the new move starts from the camera's position";

  // If the boundary can't be read, the move is refused.
  uvc::sim::fail(path_, "GetPTZBoundary", 1);
  EXPECT_FALSE(device->MoveToAbsoluteAngle(0, 0, 1));
}

TEST_F(Device, RelativeMoves)
{
  auto device = make("Quintar Webcam");
  // Each call becomes one SetPanTiltRelative. MovePanTilt with false as its last argument and
  // MoveDirection(9) both send all zeros.
  EXPECT_TRUE(device->MovePanTilt(0, 10, true));
  EXPECT_TRUE(device->MovePanTilt(INT_MIN, INT_MAX, true));
  EXPECT_TRUE(device->MovePanTilt(5, 5, false));
  EXPECT_TRUE(device->MoveDirection(2, true));
  EXPECT_TRUE(device->MoveDirection(9, true));
  EXPECT_EQ(wc_test::calls_without_status(path_),
            (std::vector<std::string>{"ext.SetPanTiltRelative(0,255,1,1)",
                                      "ext.SetPanTiltRelative(268435456,255,268435455,1)",
                                      "ext.SetPanTiltRelative(0,0,0,0)", "ext.SetPanTiltRelative(0,0,5,255)",
                                      "ext.SetPanTiltRelative(0,0,0,0)"}));

  // A status with active 0 makes both calls return false before anything is sent.
  uvc::sim::update(path_, [](auto &s) { s.status.active = 0; });
  uvc::sim::clear_calls();
  EXPECT_FALSE(device->MovePanTilt(16, 8, true));
  EXPECT_FALSE(device->MoveDirection(0, true));
  EXPECT_TRUE(wc_test::calls_without_status(path_).empty()) << "an inactive camera gets nothing";

  uvc::sim::fail(path_, "GetDeviceStatus");
  EXPECT_TRUE(device->MoveDirection(1, true)) << "a failed status query counts as active";
}

TEST_F(Device, PositionsByModel)
{
  auto m1 = make("Quintar Webcam");
  // Model 1 goes to a position with an absolute pan-tilt call followed by a zoom call, and
  // ReadPosition returns the same three values.
  EXPECT_TRUE(m1->GotoPosition(10, -5, 150));
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.SetPanTiltAbsolute(10,-5)", "uvc.SetZoomAbsolute(150)"}));
  int pan = 0, tilt = 0, zoom = 0;
  EXPECT_TRUE(m1->ReadPosition(pan, tilt, zoom));
  EXPECT_EQ(std::vector<int>({pan, tilt, zoom}), std::vector<int>({10, -5, 150}));

  auto m2 = make("Quintar Webcam 2");
  // Model 2 sends pan, tilt and zoom through SetHostPTZ, followed by the separate zoom call.
  EXPECT_TRUE(m2->GotoPosition(30000, 20000, 200));
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.SetHostPTZ(200,30000,20000,5140)", "uvc.SetZoomAbsolute(200)"}));
  EXPECT_TRUE(m2->ReadPosition(pan, tilt, zoom));
  EXPECT_EQ(std::vector<int>({pan, tilt, zoom}), std::vector<int>({30000, 20000, 200}));

  uvc::sim::clear_calls();
  EXPECT_TRUE(m2->SetHostPTZ(1, 2, 0x10000)); // zoom low 16 bits 0: the camera's present zoom
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.GetRealZoomValue()", "ext.SetHostPTZ(200,1,2,5140)"}));

  // A device made from empty info is unavailable, and each of these moves returns false.
  auto fallback = CZiro360Impl::Create(uvc::UVCCameraInfo{});
  EXPECT_FALSE(fallback->IsAvailable());
  EXPECT_FALSE(fallback->GotoPosition(0, 0, 100));
  EXPECT_FALSE(fallback->ResetPosition());
  EXPECT_FALSE(fallback->GotoPresetPosition("x"));
}

TEST_F(Device, PresetPositions)
{
  auto device = make("Quintar Webcam");
  PositionRule rule;
  rule.name = "home";
  rule.token = 4;
  uvc::sim::update(path_, [](auto &s) {
    s.pan = 7;
    s.tilt = 8;
    s.zoom = 120;
  });
  // ReadPresetPosition fills the rule from the camera's present pan, tilt and zoom: 7, 8 and 120.
  ASSERT_TRUE(device->ReadPresetPosition(rule));
  ASSERT_TRUE(settings_.add_position(rule));
  uvc::sim::update(path_, [](auto &s) { s.pan = 1; });
  // Updating rereads the camera into the stored rule found by name and keeps its token; an unknown
  // name returns false.
  EXPECT_TRUE(device->UpdatePresetPosition("home"));
  PositionRule stored;
  settings_.get_position("home", stored);
  EXPECT_EQ(stored.panvalue, 1);
  EXPECT_EQ(stored.token, 4);
  EXPECT_FALSE(device->UpdatePresetPosition("nope"));
  uvc::sim::clear_calls();
  // Going to the preset sends the stored pan 1 and tilt 8, then zoom 120.
  EXPECT_TRUE(device->GotoPresetPosition("home"));
  EXPECT_EQ(uvc::sim::call_texts(path_),
            (std::vector<std::string>{"ext.SetPanTiltAbsolute(1,8)", "uvc.SetZoomAbsolute(120)"}));
}

} // namespace
