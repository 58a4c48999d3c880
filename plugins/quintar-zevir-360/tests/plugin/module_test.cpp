// The webcam module as OBS loads it: registration, the capability switch, requests from other
// threads, the camera poll creating the dock, and the exit sequence.

#include "uvc/uvc_sim.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QByteArray>
#include <QDockWidget>
#include <QMainWindow>
#include <gtest/gtest.h>
#include <util/config-file.h>

#include <mutex>
#include <thread>

namespace fe = castkit::testing::frontend;
using castkit::testing::ObsHost;
using castkit::testing::process_events_until;
using castkit::testing::record_proc;

namespace {

// Lives until the process ends: the module keeps its dock in it.
QMainWindow *main_window()
{
  // Created on the first call, after the Qt application exists, and never deleted.
  static QMainWindow *window = [] {
    castkit::testing::qt_app();
    return new QMainWindow;
  }();
  return window;
}

// Guarded by the mutex because the procedure handlers that append to it and the test that reads it
// may run on different threads.
std::mutex g_order_mutex;
std::vector<std::string> g_order;

void record_order(const char *name)
{
  std::lock_guard<std::mutex> lock(g_order_mutex);
  g_order.push_back(name);
}

class Module : public ::testing::Test {
protected:
  // Runs once per suite, and the procedure recorders are installed before the module loads so its
  // registration calls at load time are captured. The module then stays loaded for every test, so
  // counts and state carry over from one test to the next.
  static void SetUpTestSuite()
  {
    castkit::testing::register_fake_kinds();
    fe::set_main_window(main_window());
    switch_ = &record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
    init_proxy_ = &record_proc("void __quintar_relay_server_InitWebcamProxyInfo()");
    release_ = &record_proc("void __quintar_relay_server_ReleaseWebcamProxy()");
    callback_ = &record_proc("void __quintar_relay_server_SetWebcamProxyTokenCallback()");
    // These handlers stand in for the reply procedures and record the order in which the replies
    // arrive.
    local_ = &record_proc("void OnProcRecivZevir360Data()", [](calldata_t *) { record_order("local"); });
    wss_ = &record_proc("void OnWSSProcRecivZevir360Data()", [](calldata_t *) { record_order("wss"); });
    module_ = ObsHost::instance().load_module(WEBCAM_MODULE, WEBCAM_DATA);
    ObsHost::instance().post_load();
  }

  static inline obs_module_t *module_ = nullptr;
  static inline castkit::testing::ProcRecorder *switch_, *init_proxy_, *release_, *callback_, *local_, *wss_;
};

TEST_F(Module, LoadsRegistersAndAnnouncesItsSwitch)
{
  ASSERT_NE(module_, nullptr);
  ASSERT_EQ(switch_->count(), 1u);
  EXPECT_EQ(switch_->last().get_string("key"), "webcam_v");
  // The switch is announced once at load with key webcam_v and value 4.
  EXPECT_EQ(switch_->last().get_int("value"), 4);
  // Exactly one translation layer is present, and it is the module's locale.
  EXPECT_EQ(fe::translation_depth(), 1u);
  EXPECT_EQ(fe::translate("Webcam.DownloadLogOk"), "OK") << "the module's locale answers the front end";
  // What OBS shows of the module.
  EXPECT_STREQ(obs_get_module_author(module_), "quintar");
  EXPECT_STREQ(obs_get_module_description(module_), "quintar diviz 360 control");
}

TEST_F(Module, ARequestFromAWorkerGetsItsReplyOnBothProceduresInOrder)
{
  {
    std::lock_guard<std::mutex> lock(g_order_mutex);
    g_order.clear();
  }
  // Recorder counts accumulate across tests, so they are cleared before the request is sent.
  local_->clear();
  // The request is made from a worker thread, and the reply is expected only after the main thread
  // processes events.
  std::thread worker([] {
    castkit::testing::ProcCall call("OnRecivWebsocketMessage");
    call.set_string(
        "msg", R"({"type":"t","data":{"function":"InvokeOBSQuintarCamera","command":"GetCameraStatus"}})");
    call.call();
  });
  worker.join();
  ASSERT_TRUE(process_events_until([] { return local_->count() == 1; }));
  // No simulated camera is plugged in, so the reply carries the camera-not-found error.
  EXPECT_EQ(local_->last().get_string("msg"), R"({"data":{"result":{"error":"Camera not found error"}}})");
  std::lock_guard<std::mutex> lock(g_order_mutex);
  EXPECT_EQ(g_order, (std::vector<std::string>{"local", "wss"}));
}

TEST_F(Module, NoSupportedCameraMeansNoDockAndNoProxy)
{
  obs_scene_t *scene = obs_scene_create_private("module scene");
  obs_data_t *settings = obs_data_create();
  obs_data_set_string(settings, "video_device_id", "Other Camera:\\\\?\\usb#1");
  obs_source_t *source = castkit::testing::create_fake_camera("other", settings);
  obs_scene_add(scene, source);
  fe::set_current_scene(obs_scene_get_source(scene));
  auto &host = ObsHost::instance();
  host.clear_log();
  // Waits until the camera poll has logged the non-Quintar camera, then checks that neither a dock
  // nor a proxy was created.
  ASSERT_TRUE(process_events_until([&] { return host.log_contains("source camera dev:Other Camera"); }));
  EXPECT_EQ(main_window()->findChild<QDockWidget *>("quintar-zevir-360-dock2"), nullptr);
  EXPECT_EQ(init_proxy_->count(), 0u);
  // Clears the current scene before the scene and source are released.
  fe::set_current_scene(nullptr);
  obs_data_release(settings);
  obs_source_release(source);
  obs_scene_release(scene);
}

TEST_F(Module, AMatchingCameraBringsTheDockAndExitCleansUp)
{
  uvc::sim::CameraState cam;
  cam.friendly_name = "Quintar Webcam";
  cam.serial = "MODULE-SERIAL";
  std::string path = uvc::sim::plug(cam);
  obs_scene_t *scene = obs_scene_create_private("camera scene");
  obs_data_t *settings = obs_data_create();
  // The device id is built from the simulated camera's path, so the poll can match it to the
  // plugged device.
  obs_data_set_string(settings, "video_device_id", ("Quintar Webcam:" + path).c_str());
  obs_source_t *source = castkit::testing::create_fake_camera("webcam", settings);
  obs_scene_add(scene, source);
  fe::set_current_scene(obs_scene_get_source(scene));

  QDockWidget *dock = nullptr;
  // Waits up to ten seconds for the poll to create the dock and show it.
  ASSERT_TRUE(process_events_until(
      [&] {
        dock = main_window()->findChild<QDockWidget *>("quintar-zevir-360-dock2");
        return dock && !dock->isHidden();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(init_proxy_->count(), 1u);
  EXPECT_TRUE(ObsHost::instance().log_contains("[quintar: webcam] sdk find dev:"));

  // The exit event removes the dock, releases the proxy once, and clears the token callback to
  // null. It also stores the settings as base64 JSON under quintar-webcam/json in the profile, and
  // that JSON includes the camera's serial.
  fe::fire_event(OBS_FRONTEND_EVENT_EXIT);
  EXPECT_EQ(main_window()->findChild<QDockWidget *>("quintar-zevir-360-dock2"), nullptr);
  EXPECT_EQ(release_->count(), 1u);
  ASSERT_EQ(callback_->count(), 1u);
  EXPECT_EQ(callback_->last().get_ptr("callback"), nullptr);
  const char *stored = config_get_string(fe::profile_config(), "quintar-webcam", "json");
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(QByteArray::fromBase64(stored).toStdString().find("MODULE-SERIAL"), std::string::npos);

  fe::set_current_scene(nullptr);
  obs_data_release(settings);
  obs_source_release(source);
  obs_scene_release(scene);
  // Removes the simulated camera so later tests start without it.
  uvc::sim::reset();
}

} // namespace
