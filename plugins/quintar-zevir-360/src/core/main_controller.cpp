/*
 * Runs the plug-in's main controller as one process-wide instance. init takes the OBS main window
 * and starts a one-second coarse timer. Each tick collects the scene's cameras, matches them
 * against the camera registry, and passes the result to update_camera and the dock. update_camera
 * builds the dock through the installed hooks the first time a supported camera is in use. The OBS
 * exit event, or reset in tests, stops the timer and releases the dock, the relay proxy and the
 * remote-control pointer.
 */
#include "main_controller.hpp"

#include "camera_registry.hpp"
#include "common/ws/sibling_calls.hpp"
#include "config_link_registry.hpp"
#include "global_service.hpp"

#include <QMainWindow>
#include <QMetaObject>
#include <QThread>
#include <QTimerEvent>
#include <obs.h>

#include <cstdarg>
#include <cstdio>

namespace quintar::wc {

// vsnprintf writes at most 1023 characters plus the terminator, so a longer record reaches bi_log
// cut short.
void report_bi_log(const char *log_type, const char *log_no, const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  bi_log(log_type, log_no, text);
}

MainController &MainController::instance()
{
  static MainController controller;
  return controller;
}

MainController::MainController() : registry_(CameraRegistry::instance()) {}

MainController::~MainController()
{
  // The dialog is a child of the main window, which deletes it; nothing of ours is left here
  // at process exit.
}

bool MainController::init()
{
  main_window_ = static_cast<QMainWindow *>(obs_frontend_get_main_window());
  if (!main_window_)
    return false;
  // The timer id guard keeps a second init from starting a second poll timer.
  if (!timer_id_)
    timer_id_ = startTimer(1000, Qt::CoarseTimer);
  // Runs on the main window's thread, so the UI target becomes that thread; with AutoConnection it
  // runs at once when init is already on that thread.
  QMetaObject::invokeMethod(
      main_window_, [] { GlobalService::Instance().SetTarget(QThread::currentThread()); },
      Qt::AutoConnection);
  ConfigLinkRegistry::instance().load();
  return true;
}

PresetEditor *MainController::preset_editor() const
{
  return dynamic_cast<PresetEditor *>(main_widget());
}

void MainController::timerEvent(QTimerEvent *event)
{
  if (event->timerId() != timer_id_)
    return;
  // No polling at all while the dock reports a firmware upgrade.
  if (MainWidget *dock = main_widget(); dock && dock->IsFirmwareUpgrading())
    return;
  poll_cameras();
}

void MainController::poll_cameras()
{
  std::vector<Camera> cams;
  collect_scene_cameras(cams);
  // With no cameras in the scene, a model-0 camera goes to update_camera, which hides a shown dock
  // and clears shown_.
  if (cams.empty()) {
    update_camera(Camera{});
    return;
  }
  std::vector<Camera> found;
  int index = -1;
  // Matching runs only when the registry found at least one device; otherwise index stays -1 and
  // the lost-camera branch runs.
  if (registry_.refresh_devices() > 0)
    index = registry_.match_sources(cams, found);
  if (index >= 0) {
    update_camera(found[static_cast<size_t>(index)]);
    // Only the first match after a hidden state resets and shows the dock; later ticks just pass
    // the camera list and the index to it.
    if (!shown_) {
      shown_ = true;
      if (MainWidget *dock = main_widget()) {
        dock->ResetCamera();
        dock->show();
      }
    }
    if (MainWidget *dock = main_widget())
      dock->UpdateCameras(true, found, index);
  } else {
    // shown_ is cleared here, so the update_camera call below finds it false and does not hide the
    // dock a second time.
    if (shown_) {
      if (MainWidget *dock = main_widget())
        dock->UpdateCameras(false, found, -1);
      shown_ = false;
      if (MainWidget *dock = main_widget()) {
        dock->ResetCamera();
        dock->hide();
      }
    }
    update_camera(Camera{});
  }
}

void MainController::update_camera(const Camera &cam)
{
  // Nothing happens, including no dock creation, while the camera is the same as the stored one.
  if (camera_.same_camera(cam))
    return;
  if (cam.model != 0) {
    blog(LOG_INFO, "[quintar: webcam] camera in use: %s", cam.display_name().c_str());
    // The relay proxy is set up once, at the first supported camera; only reset clears the flag.
    if (!proxy_initialised_) {
      relay_server_init_webcam_proxy_info(&MainController::proxy_token_callback);
      proxy_initialised_ = true;
    }
    DockHooks hooks = dock_hooks();
    if (hooks.preload_resources)
      hooks.preload_resources();
    if (MainWidget *dock = main_widget()) {
      dock->SetCurrentCamera(cam);
    } else if (hooks.create_dock && (dock = hooks.create_dock(main_window_, cam))) {
      dock->setObjectName("quintar-zevir-360-dock2");
      dock->hide();
      if (!dock_.add(dock, Qt::RightDockWidgetArea, main_window_))
        delete dock;
    }
  } else if (shown_) {
    shown_ = false;
    if (MainWidget *dock = main_widget()) {
      dock->ResetCamera();
      dock->hide();
    }
  }
  // The camera is stored even when no dock could be built, so the build is not tried again until
  // the camera changes.
  camera_ = cam;
}

void MainController::on_frontend_event(obs_frontend_event event)
{
  if (event != OBS_FRONTEND_EVENT_EXIT)
    return;
  if (MainWidget *dock = main_widget()) {
    dock->OnExit();
    dock_.remove();
  }
  if (timer_id_) {
    killTimer(timer_id_);
    timer_id_ = 0;
  }
  relay_server_release_webcam_proxy();
  relay_server_set_webcam_proxy_token_callback(nullptr);
  remote_control_ = nullptr;
  ConfigLinkRegistry::instance().save();
  DockHooks hooks = dock_hooks();
  if (hooks.shutdown_resources)
    hooks.shutdown_resources();
}

void MainController::proxy_token_callback(std::string token, int64_t, std::string usage_text)
{
  // The token is copied into the lambda and handled on the UI thread through RunInUI, whatever
  // thread calls this.
  if (!usage_text.empty())
    bi_log("Plugin", "P0003", usage_text.c_str());
  GlobalService::Instance().RunInUI([token] { MainController::instance().on_proxy_token(token); });
}

void MainController::on_proxy_token(const std::string &token)
{
  // An empty token reaches the dialog only while its QR code is not ready, so a ready code is not
  // replaced by an empty one.
  if (remote_control_ && (!token.empty() || !remote_control_->IsQRCodeReady()))
    remote_control_->UpdateQRCode(token);
}

int MainController::open_remote_control()
{
  // The dialog is built once, on first use; its parent, the main window, owns it, and
  // remote_control_ only points to it.
  if (!remote_control_) {
    DockHooks hooks = dock_hooks();
    if (hooks.create_remote_control)
      remote_control_ = hooks.create_remote_control(main_window_);
  }
  report_bi_log("Plugin", "P0001", "%s", "open webcam remote control");
  // Returns 0 when no dialog builder is installed.
  return remote_control_ ? remote_control_->Exec() : 0;
}

void MainController::reset()
{
  if (timer_id_) {
    killTimer(timer_id_);
    timer_id_ = 0;
  }
  dock_.remove();
  main_window_ = nullptr;
  camera_ = Camera{};
  shown_ = false;
  proxy_initialised_ = false;
  remote_control_ = nullptr;
}

} // namespace quintar::wc
