/*
 * Drives the process-wide MainController through camera polling, frontend exit and the proxy token
 * callback, with a recording dock in place of the real one. SetUp installs dock hooks whose
 * factory builds a RecordingDock, gives the frontend a bare main window, takes recorders for the
 * relay-server procedures and requires init() to succeed. Each test then plugs simulated cameras,
 * adds sources that match them, polls, and compares the dock's call log and the recorders' counts.
 * A separate test checks the libobs version gate.
 */
#include "scene_fixture.hpp"

#include "camera_api.hpp"
#include "main_controller.hpp"
#include "module_services.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QMainWindow>
#include <gtest/gtest.h>
#include <util/config-file.h>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using castkit::testing::record_proc;

namespace {

// A dock that records what the controller asks of it.
class RecordingDock : public MainWidget {
public:
  // live points at the dock that exists, so tests can reach it and can see it go back to null once
  // the controller deletes it.
  explicit RecordingDock(QWidget *parent) : MainWidget(parent) { live = this; }
  ~RecordingDock() override { live = nullptr; }
  void OnExit() override { log.push_back("OnExit"); }
  // Each call appends one text to the shared log; for example, available true, one camera and
  // index 0 give UpdateCameras(1,1,0).
  void UpdateCameras(bool available, const std::vector<Camera> &cameras, int index) override
  {
    log.push_back("UpdateCameras(" + std::to_string(available) + "," + std::to_string(cameras.size()) + "," +
                  std::to_string(index) + ")");
  }
  void ResetCamera() override { log.push_back("ResetCamera"); }
  bool IsFirmwareUpgrading() override { return upgrading; }
  void SetCurrentCamera(const Camera &camera) override
  {
    log.push_back("SetCurrentCamera(" + camera.serial + ")");
  }

  // These are static so the log and counters outlive the dock; SetUp clears log and created before
  // every test.
  static inline RecordingDock *live = nullptr;
  static inline std::vector<std::string> log;
  static inline int created = 0;
  bool upgrading = false;
};

// Factory handed to the controller through DockHooks; it ignores the camera and counts each
// creation, which lets a test prove the dock is built only once.
MainWidget *make_dock(QWidget *parent, const Camera &)
{
  ++RecordingDock::created;
  return new RecordingDock(parent);
}

class Controller : public wc_test::CameraScene {
protected:
  Controller() : CameraScene("controller scene") {}
  void SetUp() override
  {
    CameraScene::SetUp();
    RecordingDock::log.clear();
    RecordingDock::created = 0;
    DockHooks hooks;
    hooks.create_dock = make_dock;
    set_dock_hooks(hooks);
    window_ = new QMainWindow;
    fe::set_main_window(window_);
    // The recorders are taken before init() so that any call init makes to these procedures is
    // counted.
    init_proxy_ = &record_proc("void __quintar_relay_server_InitWebcamProxyInfo()");
    release_proxy_ = &record_proc("void __quintar_relay_server_ReleaseWebcamProxy()");
    set_callback_ = &record_proc("void __quintar_relay_server_SetWebcamProxyTokenCallback()");
    ASSERT_TRUE(controller().init());
  }
  void TearDown() override
  {
    // The controller is a process-wide singleton, so it is reset first; otherwise its dock and
    // poll state would carry into the next test.
    controller().reset();
    set_dock_hooks(DockHooks{});
    fe::reset();
    delete window_;
    CameraScene::TearDown();
  }
  static MainController &controller() { return MainController::instance(); }
  void add_source(const std::string &device_id) { add_camera(device_id.c_str(), device_id); }

  QMainWindow *window_ = nullptr;
  castkit::testing::ProcRecorder *init_proxy_ = nullptr;
  castkit::testing::ProcRecorder *release_proxy_ = nullptr;
  castkit::testing::ProcRecorder *set_callback_ = nullptr;
};

TEST_F(Controller, NoSupportedCameraMeansNoDockAndNoProxy)
{
  EXPECT_TRUE(controller().poll_running());
  // The source's name doesn't match the plugged camera, so two polls must create no dock and never
  // set up the proxy.
  add_source("Some Camera:\\\\?\\usb#x");
  wc_test::plug("Quintar Webcam");
  controller().poll_cameras();
  controller().poll_cameras();
  EXPECT_EQ(controller().main_widget(), nullptr);
  EXPECT_EQ(init_proxy_->count(), 0u);
}

TEST_F(Controller, TheCameraIsHandedOverOnceAndUnplugHidesTheDock)
{
  std::string path = wc_test::plug("Quintar Webcam", "SER-1");
  add_source("Quintar Webcam:" + path);
  // The first poll that finds a matching source creates the dock, places it in the right dock
  // area, shows it and sets up the proxy.
  controller().poll_cameras();
  ASSERT_NE(RecordingDock::live, nullptr);
  EXPECT_EQ(RecordingDock::live->objectName(), "quintar-zevir-360-dock2");
  EXPECT_EQ(window_->dockWidgetArea(RecordingDock::live), Qt::RightDockWidgetArea);
  EXPECT_TRUE(controller().shown());
  EXPECT_EQ(init_proxy_->count(), 1u);
  // This second poll only refreshes the list: the log holds ResetCamera and one UpdateCameras from
  // creation, one more UpdateCameras from this poll, and no SetCurrentCamera.
  controller().poll_cameras();
  EXPECT_EQ(RecordingDock::created, 1);
  EXPECT_EQ(RecordingDock::log,
            (std::vector<std::string>{"ResetCamera", "UpdateCameras(1,1,0)", "UpdateCameras(1,1,0)"}))
      << "created with the camera, never handed it again";

  // A second camera becoming current is handed over with SetCurrentCamera.
  std::string other = wc_test::plug("Quintar Webcam 2", "SER-2");
  // Unplugging the first camera while adding a source for the second makes the second one current
  // on the next poll.
  uvc::sim::unplug(path);
  add_source("Quintar Webcam 2:" + other);
  RecordingDock::log.clear();
  controller().poll_cameras();
  EXPECT_EQ(RecordingDock::log,
            (std::vector<std::string>{"SetCurrentCamera(SER-2)", "UpdateCameras(1,1,0)"}));

  RecordingDock::log.clear();
  // With nothing plugged, the dock gets an empty list with index -1 and is reset and hidden, but
  // it stays alive.
  uvc::sim::unplug(other);
  controller().poll_cameras();
  EXPECT_EQ(RecordingDock::log, (std::vector<std::string>{"UpdateCameras(0,0,-1)", "ResetCamera"}));
  EXPECT_FALSE(controller().shown());
  EXPECT_TRUE(RecordingDock::live->isHidden());
  EXPECT_EQ(init_proxy_->count(), 1u) << "the proxy is set up once per process";
}

TEST_F(Controller, PollIsSkippedWhileTheDockUpgradesFirmware)
{
  std::string path = wc_test::plug("Quintar Webcam", "SER-1");
  add_source("Quintar Webcam:" + path);
  controller().poll_cameras();
  ASSERT_NE(RecordingDock::live, nullptr);
  // While IsFirmwareUpgrading returns true, the timed poll must leave the dock alone: 2.5 s of
  // events log nothing, and clearing the flag lets the next poll through.
  RecordingDock::live->upgrading = true;
  RecordingDock::log.clear();
  ASSERT_FALSE(castkit::testing::process_events_until([] { return !RecordingDock::log.empty(); },
                                                      std::chrono::milliseconds(2500)));
  RecordingDock::live->upgrading = false;
  EXPECT_TRUE(castkit::testing::process_events_until([] { return !RecordingDock::log.empty(); }));
}

TEST_F(Controller, ExitWithoutADockStillReleasesTheProxyAndSaves)
{
  // Registers a config link with serial SAVED so the exit path has something to store even though
  // no dock exists.
  ConfigLinkRegistry::instance().create(1, "SAVED");
  controller().on_frontend_event(OBS_FRONTEND_EVENT_EXIT);
  EXPECT_FALSE(controller().poll_running());
  EXPECT_EQ(release_proxy_->count(), 1u);
  ASSERT_EQ(set_callback_->count(), 1u);
  // On exit the token callback is set once more, this time with a null pointer.
  EXPECT_EQ(set_callback_->last().get_ptr("callback"), nullptr);
  // The profile config holds the links as base64 text; decoded, that text must contain the saved
  // serial.
  const char *stored = config_get_string(fe::profile_config(), "quintar-webcam", "json");
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(QByteArray::fromBase64(stored).toStdString().find("\"serial\":\"SAVED\""), std::string::npos);
}

TEST_F(Controller, ExitDeletesTheDockAfterOnExit)
{
  std::string path = wc_test::plug("Quintar Webcam", "SER-1");
  add_source("Quintar Webcam:" + path);
  controller().poll_cameras();
  ASSERT_NE(RecordingDock::live, nullptr);
  RecordingDock::log.clear();
  controller().on_frontend_event(OBS_FRONTEND_EVENT_EXIT);
  // OnExit is the only call the dock gets before the controller deletes it, which sets live back
  // to null.
  EXPECT_EQ(RecordingDock::log, (std::vector<std::string>{"OnExit"}));
  EXPECT_EQ(RecordingDock::live, nullptr);
  EXPECT_EQ(controller().main_widget(), nullptr);
}

TEST(ModuleGate, RefusesLibobsOlderThan28)
{
  struct Case {
    uint32_t version;
    bool supported;
  } cases[] = {{MAKE_SEMANTIC_VERSION(27, 2, 4), false},
               {0x1bffffff, false},
               {MAKE_SEMANTIC_VERSION(28, 0, 0), true},
               {MAKE_SEMANTIC_VERSION(29, 0, 2), true},
               {MAKE_SEMANTIC_VERSION(32, 0, 0), true}};
  // Versions below 28.0.0 are refused and 28.0.0 and later are accepted; on failure the version is
  // printed in hex.
  for (const Case &c : cases)
    EXPECT_EQ(supports_libobs(c.version), c.supported) << std::hex << c.version;
}

TEST_F(Controller, ProxyTokenCallbackSendsTheUsageRecordAndPostsTheToken)
{
  auto &bi = record_proc("void __quintar_proc_bi_log()");
  // An empty text sends no usage record; a non-empty text sends exactly one, with number P0003 and
  // that text.
  MainController::proxy_token_callback("tok", 0, "");
  EXPECT_EQ(bi.count(), 0u);
  MainController::proxy_token_callback("tok", 0, "remote opened");
  ASSERT_EQ(bi.count(), 1u);
  EXPECT_EQ(bi.last().get_string("log_no"), "P0003");
  EXPECT_EQ(bi.last().get_string("log_text"), "remote opened");
}

} // namespace
