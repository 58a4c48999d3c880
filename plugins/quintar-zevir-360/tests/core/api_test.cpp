/*
 * Tests the JSON command API end to end against a simulated camera: each test plugs a simulated
 * device, lets the camera registry find and match it, then feeds request text to
 * CameraApi::handle_message and compares the reply, the SDK calls the simulator recorded and the
 * simulated device state. The fixture resets the simulator, fake frontend, API and main controller
 * around every test, so these singletons carry nothing from one test to the next. Preset edits
 * need the main controller with its dock on a window, which those tests start and tear down
 * themselves. Notifications and relay traffic are checked through recorded procs.
 */
#include "sim_fixture.hpp"

#include "camera_api.hpp"
#include "main_control_dock_widget.hpp"
#include "main_controller.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QMainWindow>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using castkit::testing::record_proc;

namespace {

class Api : public ::testing::Test {
protected:
  // The Qt application must exist before any dock or timer is built; the resets run before plug so
  // the camera plugged here is found from a clean state.
  void SetUp() override
  {
    castkit::testing::qt_app();
    wc_test::reset_all();
    fe::reset();
    CameraApi::instance().reset();
    path_ = plug("Quintar Webcam");
  }
  void TearDown() override
  {
    // Besides undoing SetUp, this resets the main controller, which start_dock or the preset tests
    // may have initialized.
    MainController::instance().reset();
    CameraApi::instance().reset();
    wc_test::reset_all();
    fe::reset();
  }

  // Plugs a simulated device, lets the registry rescan, and matches a source whose device_id is
  // name + ":" + path so the device becomes a matched camera. The SDK calls made while finding it
  // are cleared, so each test sees only the calls its own commands make. Returns the simulator
  // path.
  std::string plug(const std::string &name, const std::string &serial = "QW01A000001")
  {
    std::string path = wc_test::plug(name, serial);
    auto &reg = CameraRegistry::instance();
    reg.refresh_devices();
    Camera cam;
    cam.set_name(name);
    cam.device_id = name + ":" + path;
    std::vector<Camera> matched;
    reg.match_sources({cam}, matched);
    uvc::sim::clear_calls();
    return path;
  }

  static std::string request(const std::string &command, const std::string &parameter = "{}",
                             const std::string &extra = "")
  {
    // With an empty parameter the "parameter" key is left out entirely, which is how tests send a
    // command with no parameter object. extra is spliced right after the opening brace and so must
    // end with a comma: request("X", "{}", "\"is_proxy\":1,") gives
    // {"is_proxy":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"X","parameter":{}}}.
    std::string data = R"({"function":"InvokeOBSQuintarCamera","command":")" + command + "\"";
    if (!parameter.empty())
      data += ",\"parameter\":" + parameter;
    return R"({)" + extra + R"("type":"t1","data":)" + data + "}}";
  }

  // The reply's "data" -> "result" text.
  static std::string result_of(const std::string &command, const std::string &parameter = "{}")
  {
    // Only the result object is compared; the envelope fields around it are ignored here.
    neb::CJsonObject reply = CameraApi::instance().handle_message(request(command, parameter));
    neb::CJsonObject result;
    reply["data"].Get("result", result);
    return result.ToString();
  }

  // Status polls are filtered out so an expectation lists only the calls a command itself makes.
  std::vector<std::string> calls() const { return wc_test::calls_without_status(path_); }

  // The main controller with its dock in window, on the current camera; the dock or null.
  static MainWidget *start_dock(QMainWindow &window)
  {
    // The dock is registered against the window before init, and the current camera is handed to
    // the controller so the dock shows it.
    fe::set_main_window(&window);
    register_main_control_dock();
    if (!MainController::instance().init())
      return nullptr;
    MainController::instance().update_camera(CameraRegistry::instance().current_camera());
    return MainController::instance().main_widget();
  }

  std::string path_;
};

TEST_F(Api, ReplyShapeAndErrors)
{
  EXPECT_EQ(
      CameraApi::instance().handle_message(request("GetCameraZoomValue")).ToString(),
      R"({"model":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"GetCameraZoomValue",)"
      R"("result":{"min":100,"max":400,"cur":100,"step":1,"error":"ok"}}})");

  // Each malformed envelope fails at the first level it lacks: parse, then type, data, function,
  // command handler, then parameters. The request's own keys come back in the reply, "model" is
  // added once the text parses, and is_proxy is echoed in front; text that does not parse gets no
  // "model" at all.
  struct Case {
    std::string text;
    std::string reply;
  } cases[] = {
      {"not json", R"({"data":{"result":{"error":"json parse error"}}})"},
      {R"({"data":{}})", R"({"model":1,"data":{"result":{"error":"type not found error"}}})"},
      {R"({"type":"x"})", R"({"model":1,"type":"x","data":{"result":{"error":"data not found error"}}})"},
      {R"({"type":"x","data":{"command":"GetCameraZoomValue"}})",
       R"({"model":1,"type":"x","data":{"result":{"error":"function not found error"}}})"},
      {request("NoSuchCommand"),
       R"({"model":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"NoSuchCommand",)"
       R"("result":{"error":"command handler not found error"}}})"},
      {request("SetPanTitlValue", R"({"x":1,"move":true})"),
       R"({"model":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"SetPanTitlValue",)"
       R"("result":{"error":"param error"}}})"},
      {request("GetCameraZoomValue", "{}", R"("is_proxy":-2,)"),
       R"({"is_proxy":-2,"model":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera",)"
       R"("command":"GetCameraZoomValue","result":{"min":100,"max":400,"cur":100,"step":1,"error":"ok"}}})"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CameraApi::instance().handle_message(c.text).ToString(), c.reply) << c.text;
}

TEST_F(Api, NoCameraAnswers101)
{
  // With the only camera unplugged and the registry rescanned, the reply keeps is_proxy but
  // carries no "model", "type" or data echo.
  uvc::sim::unplug(path_);
  CameraRegistry::instance().refresh_devices();
  EXPECT_EQ(CameraApi::instance()
                .handle_message(request("GetCameraZoomValue", "{}", R"("is_proxy":3,)"))
                .ToString(),
            R"({"is_proxy":3,"data":{"result":{"error":"Camera not found error"}}})");
}

TEST_F(Api, ParameterTypesAreStrict)
{
  // Types are not coerced: 1 where a bool is read, 16.0 where an int is read, or "150" where a
  // number is read are parameter errors. A missing parameter object is an error for commands that
  // read fields from it, while EnableSetting accepts an empty object.
  struct Case {
    const char *command;
    const char *parameter;
    const char *error;
  } cases[] = {
      {"SetPanTitlValue", R"({"x":16,"y":8,"move":1})", "param error"},
      {"SetPanTitlValue", R"({"x":16.0,"y":8,"move":true})", "param error"},
      {"SetPanTitlValue", R"({"x":16,"y":8,"move":true})", "ok"},
      {"SetCameraZoomValue", R"({"value":"150"})", "param error"},
      {"EnableAutoTrack", R"({"value":1})", "param error"},
      {"SetAbsoluteAngle", "", "param error"},
      {"SetAIZoom", "", "param error"},
      {"EnableGesture", "", "param error"},
      {"EnableSetting", "", "param error"},
      {"EnableSetting", "{}", "ok"},
      // An optional value that is no number at all counts as missing.
      {"SetAbsoluteAngle", R"({"pan":10,"tilt":0,"roll":"18"})", "ok"},
      {"SetImageSettings", R"({"auto_exposure":1,"brightness":null})", "ok"},
      {"EnableGesture", R"({"gesture":1,"gesture_l":true})", "ok"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(result_of(c.command, c.parameter), std::string(R"({"error":")") + c.error + "\"}")
        << c.command << " " << c.parameter;
}

// A number beyond the int a command reads, or any number that is not an integer, is a parameter
// error, optional or required, answered before the camera is asked anything; it is never cut to
// its low bits nor taken as missing.
TEST_F(Api, NumbersBeyond32BitsAreParameterErrors)
{
  // Resolutions are cached so SetResolution's error below comes from its oversized number, not
  // from having no list to check against.
  CameraApi::instance().cache().set_resolutions({{1920, 1080}, {1280, 720}}, 0);
  struct Case {
    const char *command;
    const char *parameter;
  } cases[] = {
      {"SetCameraZoomValue", R"({"value":4294967296})"},
      {"SetCameraZoomValue", R"({"value":4294967446})"},
      {"SetCameraZoomValue", R"({"value":2147483648})"},
      {"SetCameraZoomValue", R"({"value":-2147483649})"},
      {"SetCameraZoomValue", R"({"value":18446744073709551615})"},
      {"SetCameraZoomValue", R"({"value":-9223372036854775808})"},
      {"SetResolution", R"({"w":4294969216,"h":1080})"},
      {"SetResolution", R"({"w":1920,"h":4294968376})"},
      {"SetPanTitlValue", R"({"x":4294967297,"y":0,"move":true})"},
      {"MoveToAbsoluteAngle", R"({"pan":0,"tilt":0,"speed":4294967346})"},
      {"SetHostPTZ", R"({"host_x":1,"host_y":1,"zoom":4294967396})"},
      {"SetAbsoluteAngle", R"({"pan":10,"tilt":10,"roll":4294967296})"},
      {"SetImageSettings", R"({"ev":5,"brightness":60,"sharpness":4294967346})"},
      {"SetAIZoom", R"({"enable":1,"composition_style":4294967297})"},
      {"EnableGesture", R"({"gesture":1,"gesture_l":4294967297})"},
      {"EnableSetting", R"({"hdr":4294967297})"},
      // Beyond 64 bits, with an exponent or a fraction: numbers, but not integers.
      {"SetAbsoluteAngle", R"({"pan":10,"tilt":0,"roll":18446744073709551626})"},
      {"SetAbsoluteAngle", R"({"pan":10,"tilt":1e1})"},
      {"SetImageSettings", R"({"auto_exposure":1,"brightness":1e10})"},
      {"SetImageSettings", R"({"auto_exposure":1,"contrast":40.5})"},
      {"SetAIZoom", R"({"enable":1,"composition_style":2e0})"},
      {"EnableGesture", R"({"gesture":1,"gesture_palm":-18446744073709551617})"},
      {"EnableSetting", R"({"hdr":1.0})"},
      {"MoveToAbsoluteAngle", R"({"pan":0,"tilt":0,"speed":5e1})"},
      {"SetHostPTZ", R"({"host_x":1,"host_y":1,"zoom":18446744073709551616})"},
      {"SetCameraZoomValue", R"({"value":1.5e2})"},
      {"SetCameraZoomValue", R"({"value":18446744073709551616})"},
  };
  // The call log is cleared before each case so an SDK call made before the parameter check would
  // show up.
  for (const Case &c : cases) {
    uvc::sim::clear_calls();
    EXPECT_EQ(result_of(c.command, c.parameter), R"({"error":"param error"})")
        << c.command << " " << c.parameter;
    EXPECT_EQ(calls(), std::vector<std::string>{}) << c.command << " " << c.parameter;
  }
  // The zoom is still the initial 100, so no wrapped value reached the camera.
  EXPECT_EQ(uvc::sim::state(path_).zoom, 100);

  // The ends of the range still reach the camera.
  const Case fits[] = {
      {"SetCameraZoomValue", R"({"value":2147483647})"},
      {"SetCameraZoomValue", R"({"value":-2147483648})"},
      {"SetCameraZoomValue", R"({"value":150})"},
  };
  for (const Case &c : fits) {
    uvc::sim::clear_calls();
    EXPECT_NE(result_of(c.command, c.parameter), R"({"error":"param error"})") << c.parameter;
    EXPECT_FALSE(calls().empty()) << c.parameter;
  }
  // 150 was sent last, so the zoom reads 150 whatever the two extremes did.
  EXPECT_EQ(uvc::sim::state(path_).zoom, 150);
}

TEST_F(Api, MotionCommandsAndTheirSdkCalls)
{
  std::vector<std::tuple<int, int, bool>> observed;
  // The observer records the x, y and move each SetPanTitlValue passes on.
  CameraApi::instance().set_pan_tilt_observer(
      [&](int x, int y, bool move) { observed.emplace_back(x, y, move); });
  // Each row gives the result and the exact SDK calls in order: move:false sends an all-zero
  // relative move whatever x and y are, ResetPanTitlValue stops, centers and sets zoom 100,
  // SetAbsoluteAngle with only pan and GetFreeControlArea make no call, and host_x 65537 reaches
  // the SDK as 1, its low 16 bits. INT32_MIN for x and y is accepted.
  struct Case {
    const char *command;
    const char *parameter;
    const char *result;
    std::vector<std::string> calls;
  } cases[] = {
      {"SetPanTitlValue",
       R"({"x":16,"y":8,"move":true})",
       R"({"error":"ok"})",
       {"ext.SetPanTiltRelative(2,1,1,255)"}},
      {"SetPanTitlValue",
       R"({"x":99,"y":99,"move":false})",
       R"({"error":"ok"})",
       {"ext.SetPanTiltRelative(0,0,0,0)"}},
      {"SetPanTitlValue",
       R"({"x":-2147483648,"y":-2147483648,"move":true})",
       R"({"error":"ok"})",
       {"ext.SetPanTiltRelative(268435455,255,268435455,1)"}},
      {"ResetPanTitlValue",
       "{}",
       R"({"error":"ok"})",
       {"ext.SetPanTiltRelative(0,0,0,0)", "ext.SetPanTiltAbsolute(0,0)", "uvc.SetZoomAbsolute(100)"}},
      {"SetAbsoluteAngle", R"({"pan":10})", R"({"error":"ok"})", {}},
      {"SetAbsoluteAngle",
       R"({"tilt":5,"pan":10,"roll":3})",
       R"({"error":"ok"})",
       {"uvc.SetPanTiltAbsolute(10,5)", "uvc.SetRollAbsolute(3)"}},
      {"SetHostPTZ",
       R"({"host_x":65537,"host_y":2,"zoom":150})",
       R"({"error":"ok"})",
       {"ext.SetHostPTZ(150,1,2,5140)"}},
      {"SetCameraZoomValue", R"({"value":150})", R"({"error":"ok"})", {"uvc.SetZoomAbsolute(150)"}},
      {"EnableAutoTrack", R"({"value":true})", R"({"error":"ok"})", {"ext.SetVideoMode(1)"}},
      {"GetAutoTrackStatus", "{}", R"({"value":1,"error":"ok"})", {"ext.GetVideoMode()"}},
      {"EnableGesture",
       R"({"gesture":0,"gesture_l":1})",
       R"({"error":"ok"})",
       {"ext.EnableAllGesture(0)", "ext.EnableGestureWork(2,1)"}},
      {"EnableSetting", R"({"hdr":1})", R"({"error":"ok"})", {"ext.EnableExtendFuncWork(2,1)"}},
      {"GetFreeControlArea", "{}", R"({"error":"ok"})", {}},
      {"GetAbsoluteAngle",
       "{}",
       R"({"pan":{"min":-145,"max":145,"cur":10,"step":1},"tilt":{"min":-90,"max":100,"cur":5,"step":1},)"
       R"("roll":{"min":-90,"max":120,"cur":3,"step":1},"error":"ok"})",
       {"uvc.GetPanTiltAbsoluteRange()", "uvc.GetRollAbsoluteRange()"}},
  };
  for (const Case &c : cases) {
    uvc::sim::clear_calls();
    EXPECT_EQ(result_of(c.command, c.parameter), c.result) << c.command << " " << c.parameter;
    EXPECT_EQ(calls(), c.calls) << c.command << " " << c.parameter;
  }
  ASSERT_GE(observed.size(), 2u);
  // The first recorded move is (16, -8, true) for a request of x 16, y 8, so y reaches the
  // observer with its sign flipped.
  EXPECT_EQ(observed[0], std::make_tuple(16, -8, true));

  // A simulated SDK failure surfaces as "SDK call return false"; so does a move on a camera
  // reporting itself inactive, because moves ask IsActive first.
  uvc::sim::fail(path_, "SetZoomAbsolute", 1);
  EXPECT_EQ(result_of("SetCameraZoomValue", R"({"value":1})"), R"({"error":"SDK call return false"})");
  uvc::sim::update(path_, [](auto &s) { s.status.active = 0; });
  EXPECT_EQ(result_of("SetPanTitlValue", R"({"x":1,"y":1,"move":true})"),
            R"({"error":"SDK call return false"})");
}

TEST_F(Api, SteppedMoveDefaultsTo50ms)
{
  // Speed 0 falls back to a default step interval. The move runs on a timer, so moving() is still
  // true right after the reply, and Qt events are pumped until it ends at pan 2.
  EXPECT_EQ(result_of("MoveToAbsoluteAngle", R"({"pan":2,"tilt":0,"speed":0})"), R"({"error":"ok"})");
  auto device = CameraRegistry::instance().current_device();
  EXPECT_TRUE(device->moving());
  EXPECT_TRUE(castkit::testing::process_events_until([&] { return !device->moving(); }));
  EXPECT_EQ(uvc::sim::state(path_).pan, 2);
  // Without tilt the command is a parameter error.
  EXPECT_EQ(result_of("MoveToAbsoluteAngle", R"({"pan":2})"), R"({"error":"param error"})");
}

TEST_F(Api, AIZoomAndVerticalScreenByModel)
{
  // With no composition style on the camera, enabling AI zoom answers the style it chose, 3; a
  // request with composition_style 4 and no enable is a parameter error.
  uvc::sim::update(path_, [](auto &s) { s.composition_style = uvc::CompositionStyleNone; });
  EXPECT_EQ(result_of("SetAIZoom", R"({"enable":1})"), R"({"composition_style":3,"error":"ok"})");
  EXPECT_EQ(result_of("SetAIZoom", R"({"composition_style":4})"), R"({"error":"param error"})");

  // The second camera is selected by its serial to make it the current device, and its model is
  // asserted as 2 before the model-dependent checks.
  path_ = plug("Quintar Webcam 2", "QW02");
  CameraRegistry::instance().select_camera([] {
    Camera c;
    c.serial = "QW02";
    return c;
  }());
  ASSERT_EQ(CameraRegistry::instance().current_device()->model(), 2);
  // On model 2 the request is refused without any SDK call, and vertical screen answers "Not
  // Implemented".
  EXPECT_EQ(result_of("SetAIZoom", R"({"composition_style":3})"), R"({"error":"param error"})");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(result_of("EnableVerticalScreen", ""), R"({"error":"Not Implemented"})");
}

TEST_F(Api, VerticalScreenStoresTheScreenModeOnlyWhenTheCanvasSwitched)
{
  // A 1920x1080 canvas: while recording the switch is refused and screen_mode stays 0; once idle
  // it switches and stores 1, and switching back stores 0.
  config_set_uint(fe::profile_config(), "Video", "BaseCX", 1920);
  config_set_uint(fe::profile_config(), "Video", "BaseCY", 1080);
  ConfigLink *settings = CameraRegistry::instance().current_device()->settings();
  fe::set_recording_active(true);
  EXPECT_EQ(result_of("EnableVerticalScreen", R"({"value":true})"), R"({"error":"SDK call return false"})");
  EXPECT_EQ(settings->screen_mode(), 0);
  fe::set_recording_active(false);
  EXPECT_EQ(result_of("EnableVerticalScreen", R"({"value":true})"), R"({"error":"ok"})");
  EXPECT_EQ(settings->screen_mode(), 1);
  EXPECT_EQ(result_of("EnableVerticalScreen", R"({"value":false})"), R"({"error":"ok"})");
  EXPECT_EQ(settings->screen_mode(), 0);
}

TEST_F(Api, CameraStatus)
{
  // The relay proc answers active=1, so "streamming" reads 1 even while OBS itself is idle.
  auto &relay = record_proc("void __quintar_relay_cast_GetStreamingActive()");
  relay.set_reply([](calldata_t *cd) { castkit::testing::write_through<uint8_t>(cd, "active", 1); });
  // The status keys come in a fixed order, so the head is compared verbatim up to "vscreen".
  const std::string expected_head =
      R"({"autoTrack":0,"composition_style":0,"enable_ai_zoom":0,"host_x":0,"host_y":0,"gesture":1,)"
      R"("gesture_palm":0,"gesture_l":0,"video_width":1920,"video_height":1080,)"
      R"("zoom":{"min":100,"max":400,"cur":100,"step":1},"vscreen":)";
  std::string status = result_of("GetCameraStatus", "");
  EXPECT_EQ(status.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(status.find(R"("colors":{"ev":0,"auto_exposure":1,"wb_mode":1,"wb_value":5000,"brightness":50,)"
                        R"("contrast":50,"saturation":50,"sharpness":50,"ios":800,"shutter_speed":30},)"
                        R"("streamming":1,"recording":0,"virtualcaming":0,"active":1,"error":"ok"})"),
            std::string::npos)
      << status;
  EXPECT_EQ(relay.count(), 1u) << "asked while OBS itself is idle";

  // While OBS streams, "streamming" is 1 without asking the relay; with the relay's reply removed
  // and OBS idle it is 0.
  fe::set_streaming_active(true);
  relay.clear();
  EXPECT_NE(result_of("GetCameraStatus", "").find(R"("streamming":1)"), std::string::npos);
  EXPECT_EQ(relay.count(), 0u) << "not asked while OBS streams";
  relay.set_reply(nullptr);
  fe::set_streaming_active(false);
  EXPECT_NE(result_of("GetCameraStatus", "").find(R"("streamming":0)"), std::string::npos);

  // When the play resolution cannot be read, the status is answered without its "zoom" object.
  uvc::sim::fail(path_, "GetCameraPlayRes", 1);
  EXPECT_EQ(result_of("GetCameraStatus", "").find(R"("zoom")"), std::string::npos);
}

TEST_F(Api, ImageSettingsAndResolution)
{
  auto &cache = CameraApi::instance().cache();
  // Before the cache holds resolutions, GetResolution fails and SetResolution is a parameter
  // error; afterwards only a listed size is accepted, so 1921x1080 is refused.
  EXPECT_EQ(result_of("GetResolution"), R"({"error":"SDK call return false"})");
  EXPECT_EQ(result_of("SetResolution", R"({"w":1920,"h":1080})"), R"({"error":"param error"})");
  cache.set_resolutions({{1920, 1080}, {1280, 720}}, 0);
  EXPECT_EQ(result_of("GetResolution"),
            R"({"items":[{"w":1920,"h":1080},{"w":1280,"h":720}],"index":0,"error":"ok"})");
  EXPECT_EQ(result_of("SetResolution", R"({"w":1921,"h":1080})"), R"({"error":"param error"})");
  EXPECT_EQ(result_of("SetResolution", R"({"w":1280,"h":720})"), R"({"error":"ok"})");

  ConfigLink *settings = CameraRegistry::instance().current_device()->settings();
  uvc::sim::clear_calls();
  // ev is in tenths: -15 reaches the SDK as -1.5 and is stored as -1.5.
  EXPECT_EQ(result_of("SetImageSettings", R"({"ev":-15})"), R"({"error":"ok"})");
  EXPECT_EQ(calls(), (std::vector<std::string>{"ext.SetExposureCompensation(-1.5)"}));
  EXPECT_FLOAT_EQ(settings->image_settings().exposure_compensation, -1.5f);

  uvc::sim::clear_calls();
  // ev is applied before wb_mode whatever their JSON order, so its call is made even though
  // wb_mode 2 turns the request into a parameter error.
  EXPECT_EQ(result_of("SetImageSettings", R"({"wb_mode":2,"ev":5})"), R"({"error":"param error"})");
  EXPECT_EQ(calls(), (std::vector<std::string>{"ext.SetExposureCompensation(0.5)"}));

  // When the contrast call fails, brightness, applied before it, stays at 60 on the camera and in
  // the settings, while contrast keeps its stored 50. An empty parameter is then accepted.
  uvc::sim::fail(path_, "SetContrastValue", 1);
  EXPECT_EQ(result_of("SetImageSettings", R"({"brightness":60,"contrast":40})"),
            R"({"error":"SDK call return false"})");
  EXPECT_EQ(uvc::sim::state(path_).brightness, 60);
  EXPECT_EQ(settings->image_settings().brightness, 60);
  EXPECT_EQ(settings->image_settings().contrast, 50);
  EXPECT_EQ(result_of("SetImageSettings", ""), R"({"error":"ok"})");

  // A cached brightness range appears in the control info with its cur value 42.
  cache.set_brightness_range({0, 100, 1, 50, 42, 0});
  std::string info = result_of("GetImageControlInfo");
  EXPECT_EQ(info.substr(0, 47), R"({"shutter_speed":[30,60,120,250,500,1000],"whit)");
  EXPECT_NE(info.find(R"("brightness":{"min":0,"max":100,"step":1,"cur":42})"), std::string::npos);
  EXPECT_NE(
      info.find(
          R"("ios":{"min":100,"max":3200,"step":100,"cur":800},"ev":{"min":-30,"max":30,"step":1,"cur":0})"),
      std::string::npos);

  // The reset reports the failure of a setter it calls, here the sharpness setter.
  uvc::sim::fail(path_, "SetSharpnessValue", 1);
  EXPECT_EQ(result_of("ResetImageSettings"), R"({"error":"SDK call return false"})");
}

TEST_F(Api, PresetCommandsGoThroughTheDock)
{
  // Without a dock, a preset edit answers "Camera not found error", while the list still answers
  // empty.
  EXPECT_EQ(result_of("SetPresetPosition", R"({"action":"add","name":"a"})"),
            R"({"error":"Camera not found error"})");
  EXPECT_EQ(result_of("AllPresetPosition"), R"({"items":[],"error":"ok"})");

  QMainWindow window;
  ASSERT_NE(start_dock(window), nullptr);
  auto &local = record_proc("void OnProcRecivZevir360Data()");

  // The added preset takes its position from this simulated state, not from the request.
  uvc::sim::update(path_, [](auto &s) {
    s.pan = 5;
    s.zoom = 130;
  });
  struct Case {
    const char *command;
    const char *parameter;
    const char *error;
  } cases[] = {
      {"SetPresetPosition", R"({"action":"add","name":"a","token":3,"duration":9})", "ok"},
      {"SetPresetPosition", R"({"action":"add","name":"a"})", "SDK call return false"},
      {"SetPresetPosition", R"({"action":"add"})", "param error"},
      {"SetPresetPosition", R"({"action":"add","name":"b"})", "ok"},
      {"SetPresetPosition", R"({"action":"modify","old_name":"b","name":"a"})", "SDK call return false"},
      {"SetPresetPosition", R"({"action":"modify","old_name":"b","name":"c","token":4,"duration":1})", "ok"},
      {"SetPresetPosition", R"({"action":"move_up","name":"a"})", "param error"},
      {"SetPresetPosition", R"({"action":"move_up","name":"c"})", "ok"},
      {"SetPresetPosition", R"({"action":"update","name":"zz"})", "SDK call return false"},
      {"SetPresetPosition", R"({"action":"Add","name":"d"})", "param error"},
      {"SetPresetColor", R"({"action":"add","name":"warm"})", "ok"},
      {"SetPresetColor", R"({"action":"add","name":"cold"})", "ok"},
      {"SetPresetColor", R"({"action":"modify","old_name":"cold","name":"warm"})", "SDK call return false"},
      {"SetPresetColor", R"({"action":"modify","old_name":"cold","name":"cool"})", "ok"},
      {"SetPresetColor", R"({"action":"modify","old_name":"cool","name":""})", "ok"},
      {"SetPresetColor", R"({"action":"remove","name":"none"})", "param error"},
      {"SetPresetColor", R"({"action":"Add","name":"x"})", "param error"},
      {"ExecutePresetPosition", R"({"name":"a"})", "ok"},
      {"ExecutePresetPosition", R"({"name":"none"})", "SDK call return false"},
      {"ExecutePresetColor", R"({"name":"warm"})", "ok"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(result_of(c.command, c.parameter), std::string(R"({"error":")") + c.error + "\"}")
        << c.command << " " << c.parameter;

  // move_up put c before a; token and duration default to 0 and take the values given to add or
  // modify. The color list still shows "cool" after the empty rename.
  EXPECT_EQ(
      result_of("AllPresetPosition"),
      R"({"items":[{"name":"c","token":4,"duration":1},{"name":"a","token":3,"duration":9}],"error":"ok"})");
  EXPECT_EQ(result_of("AllPresetColor"), R"({"items":[{"name":"warm"},{"name":"cool"}],"error":"ok"})");
  EXPECT_GT(local.count(), 0u) << "the edits notify";

  ConfigLink *settings = CameraRegistry::instance().current_device()->settings();
  PositionRule a;
  ASSERT_TRUE(settings->get_position("a", a));
  // The stored rule holds pan 5 and zoom 130 read from the camera.
  EXPECT_EQ(std::make_tuple(a.panvalue, a.zoom), std::make_tuple(5, 130)) << "read from the camera";
  // Filling the list up to kMaxPositions makes one more add a parameter error.
  for (int i = 0; settings->position_count() < kMaxPositions; ++i)
    settings->add_position(PositionRule{"p" + std::to_string(i)});
  EXPECT_EQ(result_of("SetPresetPosition", R"({"action":"add","name":"new"})"), R"({"error":"param error"})");
  // window is a local that is destroyed when the test body returns, before TearDown, so the
  // controller, dock hooks and main window pointer are cleared here while it still exists.
  MainController::instance().reset();
  set_dock_hooks(DockHooks{});
  fe::set_main_window(nullptr);
}

TEST_F(Api, PresetNamesFollowOneRuleOnBothLists)
{
  QMainWindow window;
  fe::set_main_window(&window);
  register_main_control_dock();
  ASSERT_TRUE(MainController::instance().init());
  MainController::instance().update_camera(CameraRegistry::instance().current_camera());
  ASSERT_NE(MainController::instance().main_widget(), nullptr);

  // UTF-8 beyond ASCII is kept byte for byte on both lists; a name that is not UTF-8 (here
  // Latin-1) is a parameter error wherever a preset name is read.
  const std::string utf8 = "caf\xC3\xA9";
  const std::string latin1 = "caf\xE9";
  auto name = [](const std::string &n) { return "\"" + n + "\""; };
  struct Case {
    std::string command;
    std::string parameter;
    const char *error;
  } cases[] = {
      {"SetPresetPosition", R"({"action":"add","name":)" + name(utf8) + "}", "ok"},
      {"SetPresetColor", R"({"action":"add","name":)" + name(utf8) + "}", "ok"},
      {"ExecutePresetPosition", R"({"name":)" + name(utf8) + "}", "ok"},
      {"ExecutePresetColor", R"({"name":)" + name(utf8) + "}", "ok"},
      {"SetPresetPosition", R"({"action":"add","name":)" + name(latin1) + "}", "param error"},
      {"SetPresetColor", R"({"action":"add","name":)" + name(latin1) + "}", "param error"},
      {"ExecutePresetPosition", R"({"name":)" + name(latin1) + "}", "param error"},
      {"ExecutePresetColor", R"({"name":)" + name(latin1) + "}", "param error"},
      {"SetPresetPosition",
       R"({"action":"modify","old_name":)" + name(utf8) + R"(,"name":)" + name(latin1) + "}", "param error"},
      {"SetPresetColor",
       R"({"action":"modify","old_name":)" + name(utf8) + R"(,"name":)" + name(latin1) + "}", "param error"},
      {"SetPresetPosition", R"({"action":"modify","old_name":)" + name(latin1) + R"(,"name":"x"})",
       "param error"},
      {"SetPresetColor", R"({"action":"modify","old_name":)" + name(latin1) + R"(,"name":"x"})",
       "param error"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(result_of(c.command, c.parameter), std::string(R"({"error":")") + c.error + "\"}")
        << c.command << " " << c.parameter;
  // Every name-taking action rejects the Latin-1 name, on both lists.
  for (const char *action : {"remove", "update", "move_up"})
    for (const char *command : {"SetPresetPosition", "SetPresetColor"})
      EXPECT_EQ(
          result_of(command, std::string(R"({"action":")") + action + R"(","name":)" + name(latin1) + "}"),
          R"({"error":"param error"})")
          << command << " " << action;

  // Only the UTF-8 adds stored a preset, with token and duration 0.
  EXPECT_EQ(result_of("AllPresetPosition"),
            R"({"items":[{"name":")" + utf8 + R"(","token":0,"duration":0}],"error":"ok"})");
  EXPECT_EQ(result_of("AllPresetColor"), R"({"items":[{"name":")" + utf8 + R"("}],"error":"ok"})");
  MainController::instance().reset();
  set_dock_hooks(DockHooks{});
  fe::set_main_window(nullptr);
}

TEST_F(Api, TokenEffectsRestorePositionAndModes)
{
  ConfigLink *settings = CameraRegistry::instance().current_device()->settings();
  // Fields are name, token, duration, pan, tilt, zoom: spot has token 5, duration 30 and moves to
  // pan 40, tilt -10, zoom 200.
  settings->add_position(PositionRule{"spot", 5, 30, 40, -10, 200});
  settings->add_position(PositionRule{"free", 0, 0, 1, 1, 100});
  settings->set_chatroom_notice_frequency(12);
  uvc::sim::update(path_, [](auto &s) {
    s.pan = 3;
    s.tilt = 4;
    s.zoom = 120;
    s.video_mode = uvc::VideoModeTrack;
    s.extend = {{uvc::ExtendFuncSmartFrame, true}, {uvc::ExtendFuncAIZoom, false}};
  });
  auto effect = [&](const std::string &rule) {
    neb::CJsonObject reply = CameraApi::instance().handle_message(
        R"({"type":"t","data":{"function":"f","command":"ExecuteTokenEffect","rule":)" + rule + "}}");
    neb::CJsonObject result;
    reply["data"].Get("result", result);
    return result.ToString();
  };
  // go moves to the preset with tracking (video mode 0) and smart frame off.
  EXPECT_EQ(effect(R"({"name":"spot","operation":"go"})"), R"({"error":"ok"})");
  auto s = uvc::sim::state(path_);
  EXPECT_EQ(std::make_tuple(s.pan, s.tilt, s.zoom, (int)s.video_mode), std::make_tuple(40, -10, 200, 0));
  EXPECT_FALSE(s.extend[uvc::ExtendFuncSmartFrame]);
  // A second go moves again but keeps the state saved before the first, so finished restores pan
  // 3, tilt 4, zoom 120, video mode 1, smart frame on and AI zoom off.
  EXPECT_EQ(effect(R"({"name":"free","operation":"go"})"), R"({"error":"ok"})")
      << "a second effect moves again";
  EXPECT_EQ(effect(R"({"name":"spot","operation":"finished"})"), R"({"error":"ok"})");
  s = uvc::sim::state(path_);
  EXPECT_EQ(std::make_tuple(s.pan, s.tilt, s.zoom, (int)s.video_mode), std::make_tuple(3, 4, 120, 1))
      << "back to where the first effect started";
  EXPECT_TRUE(s.extend[uvc::ExtendFuncSmartFrame]);
  EXPECT_FALSE(s.extend[uvc::ExtendFuncAIZoom]);

  // free_control, an unknown name or an empty rule are parameter errors, and so is a rule sent
  // under "parameter" instead of "rule".
  EXPECT_EQ(effect(R"({"name":"1","operation":"free_control"})"), R"({"error":"param error"})");
  EXPECT_EQ(effect(R"({"name":"none","operation":"go"})"), R"({"error":"param error"})");
  EXPECT_EQ(effect(R"({})"), R"({"error":"param error"})");
  EXPECT_EQ(result_of("ExecuteTokenEffect", R"({"name":"spot","operation":"go"})"),
            R"({"error":"param error"})");

  neb::CJsonObject reply = CameraApi::instance().handle_message(request("GetTokenInfo"));
  // free, whose token is 0, is not listed; the notice frequency set above is answered beside the
  // list.
  EXPECT_EQ(reply.ToString(),
            R"({"model":1,"type":"t1","data":{"function":"InvokeOBSQuintarCamera",)"
            R"("command":"GetTokenInfo","result":[{"name":"spot","token":5,"duration":30}],)"
            R"("chatroom_notice_frequency":12,"error":"ok"}})");
  // Clearing device_type takes the camera offline, and the list comes back empty.
  uvc::sim::update(path_, [](auto &s) { s.device_type.clear(); });
  EXPECT_NE(CameraApi::instance().handle_message(request("GetTokenInfo")).ToString().find(R"("result":[])"),
            std::string::npos)
      << "an offline camera lists no positions";
}

TEST_F(Api, GetAllSettingsStopsAtTheFirstFailure)
{
  // Sections are added in order until one fails: with no cached resolutions only the two preset
  // lists come before the failing GetResolution. With a cache, even with index -1, the answer
  // continues past GetResolution into GetImageControlInfo.
  EXPECT_EQ(
      result_of("GetAllSettings"),
      R"({"AllPresetPosition":{"items":[]},"AllPresetColor":{"items":[]},"error":"SDK call return false"})");
  CameraApi::instance().cache().set_resolutions({{1920, 1080}}, -1);
  std::string all = result_of("GetAllSettings");
  EXPECT_NE(all.find(R"("GetResolution":{"items":[{"w":1920,"h":1080}],"index":-1},"GetImageControlInfo":{)"),
            std::string::npos)
      << all;
}

// Every "ev" the API answers for the cached image settings: GetCameraStatus, the status
// notification, GetImageControlInfo alone and inside GetAllSettings, each with the range it
// announces (GetImageControlInfo's own, -30..30 tenths, for the status's "colors" too).
struct EvAnswer {
  std::string where;
  // ev starts at INT32_MIN so an answer without "ev" fails the comparison; min and max default to
  // the expected range because "colors" answers carry no range of their own.
  int32_t ev = INT32_MIN;
  int32_t min = -30, max = 30;
};
std::vector<EvAnswer> ev_answers(const std::string &status, const std::string &notice,
                                 const std::string &info, const std::string &all)
{
  std::vector<EvAnswer> answers;
  // Reads colors.ev at the top level or under path; text that does not parse leaves the defaults.
  auto colors = [&](const char *where, const std::string &text, const char *path) {
    neb::CJsonObject o;
    EvAnswer a{where};
    if (o.Parse(text))
      path ? o[path]["colors"].Get("ev", a.ev) : o["colors"].Get("ev", a.ev);
    answers.push_back(a);
  };
  auto range = [&](const char *where, const std::string &text, const char *path) {
    neb::CJsonObject o;
    // Every field starts at INT32_MIN so any missing key in the ev range fails.
    EvAnswer a{where, INT32_MIN, INT32_MIN, INT32_MIN};
    if (o.Parse(text)) {
      neb::CJsonObject &ev = path ? o[path]["ev"] : o["ev"];
      ev.Get("cur", a.ev);
      ev.Get("min", a.min);
      ev.Get("max", a.max);
    }
    answers.push_back(a);
  };
  colors("GetCameraStatus", status, nullptr);
  neb::CJsonObject message;
  message.Parse(notice);
  // The notification wraps the status in data.result, so its data object is reparsed and read
  // under "result".
  colors("status notification", message["data"].ToString(), "result");
  range("GetImageControlInfo", info, nullptr);
  range("GetAllSettings", all, "GetImageControlInfo");
  return answers;
}

// An exposure compensation beyond what the camera takes, whether the dock cached it from the
// camera or it was stored and applied when the camera was found, is answered inside the range
// each answer announces; what is stored and what the camera holds stay as they were.
TEST_F(Api, ExposureBeyondTheRangeAnswersAnEvInsideIt)
{
  QMainWindow window;
  MainWidget *dock = start_dock(window);
  ASSERT_NE(dock, nullptr);
  const Camera cam = CameraRegistry::instance().current_camera();
  std::shared_ptr<CZiro360Impl> device = CameraRegistry::instance().current_device();
  ConfigLink *settings = device->settings();
  auto &notices = record_proc("void OnProcRecivZevir360Data()");
  CameraApi::instance().cache().set_resolutions({{1920, 1080}}, 0);

  const struct {
    float exposure;
    int32_t ev;
  } values[] = {{FLT_MAX, 30},        {-FLT_MAX, -30}, {214748368.0f, 30},
                {-214748368.0f, -30}, {3.0f, 30},      {-1.5f, -15}};
  for (const auto &v : values) {
    // Each value goes in two ways: stored in the settings and applied as when the camera is found,
    // or written straight into the API's cache.
    for (const bool stored : {false, true}) {
      const std::string row = std::to_string(v.exposure) + (stored ? " stored" : " cached");
      if (stored) {
        // As when the camera is found: the stored settings go to the camera, and the dock's
        // poll reads the camera into the cache.
        settings->set_exposure_compensation(v.exposure);
        device->ApplyStoredSettings();
        dock->UpdateCameras(true, {cam}, 0);
      } else {
        ImageSettings s;
        s.exposure_compensation = v.exposure;
        CameraApi::instance().cache().set_image_settings(s);
      }
      notices.clear();
      CameraApi::instance().notify_camera_status();
      const std::string notice = notices.count() ? notices.last().get_string("msg") : "";
      for (const EvAnswer &a :
           ev_answers(result_of("GetCameraStatus", ""), notice, result_of("GetImageControlInfo", ""),
                      result_of("GetAllSettings", ""))) {
        EXPECT_EQ(a.min, -30) << row << " " << a.where;
        EXPECT_EQ(a.max, 30) << row << " " << a.where;
        EXPECT_EQ(a.ev, v.ev) << row << " " << a.where;
      }
      // The clamping is only in the answers: the stored value and the camera's value keep the
      // exposure as given.
      if (stored) {
        EXPECT_EQ(settings->image_settings().exposure_compensation, v.exposure) << row;
        EXPECT_EQ(uvc::sim::state(path_).exposure_compensation, v.exposure) << row;
      }
    }
  }
}

TEST_F(Api, RepliesAndNotificationsAreRoutedByProxy)
{
  // Without a proxied request, a notification reaches both local procs and not the relay; its data
  // puts result before function and command.
  auto &local = record_proc("void OnProcRecivZevir360Data()");
  auto &local_wss = record_proc("void OnWSSProcRecivZevir360Data()");
  auto &relay = record_proc("void __quintar_relay_server_ForwardWebcamProxyMessage()");

  CameraApi::instance().notify_color_presets();
  EXPECT_EQ(local.count(), 1u);
  EXPECT_EQ(local_wss.count(), 1u);
  EXPECT_EQ(relay.count(), 0u);
  EXPECT_EQ(
      local.last().get_string("msg"),
      R"({"type":"360","model":1,"data":{"result":{"items":[],"error":"ok"},"function":"InvokeOBSQuintarCamera",)"
      R"("command":"AllPresetColor"}})");

  // A request with is_proxy 1 is answered through the relay proc only, and the reply keeps
  // is_proxy in front.
  CameraApi::instance().handle_request(request("GetCameraZoomValue", "{}", R"("is_proxy":1,)"));
  EXPECT_EQ(relay.count(), 1u);
  EXPECT_EQ(local.count(), 1u);
  EXPECT_EQ(relay.last().get_string("message").substr(0, 25), R"({"is_proxy":1,"model":1,")");

  local.clear();
  relay.clear();
  // After that request, the preset list and status notifications are relayed too, while Reset and
  // TokenStatusUpdate go only to the local proc: four local calls, two relayed.
  CameraApi::instance().notify_reset();
  CameraApi::instance().notify_preset_positions(true);
  CameraApi::instance().notify_camera_status();
  std::vector<std::string> relayed;
  for (auto &c : relay.calls())
    relayed.push_back(c.get_string("message"));
  ASSERT_EQ(relayed.size(), 2u);
  EXPECT_NE(relayed[0].find(R"("command":"AllPresetPosition")"), std::string::npos);
  EXPECT_NE(relayed[1].find(R"("command":"GetCameraStatus")"), std::string::npos);
  EXPECT_EQ(local.count(), 4u) << "Reset, TokenStatusUpdate, AllPresetPosition, GetCameraStatus";
  EXPECT_EQ(local.calls()[0].get_string("msg"),
            R"({"type":"360","model":1,"data":{"function":"InvokeOBSQuintarCamera","command":"Reset"}})");
}

} // namespace
