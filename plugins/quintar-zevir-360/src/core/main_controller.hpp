#pragma once
// The webcam plug-in's main controller: watches the current scene once a second, creates the
// dock at the first supported camera in use, shows and hides it with the camera, hands the
// camera to it, and cleans up at OBS exit. UI thread only (except the proxy-token callback).

#include "camera.hpp"
#include "main_widget.hpp"

#include <obs-frontend-api.h>

#include "common/qt/dock.hpp"

#include <QObject>

#include <string>

class QMainWindow;

namespace quintar::wc {

class CameraRegistry;

class MainController : public QObject {
public:
  static MainController &instance();

  // Takes the main window, starts the poll, sets the UI target and loads the settings; false
  // without a main window.
  bool init();
  void on_frontend_event(obs_frontend_event event);
  MainWidget *main_widget() const { return dynamic_cast<MainWidget *>(dock_.get()); }
  // The dock's preset edits, when there is a dock that offers them.
  PresetEditor *preset_editor() const;

  void poll_cameras();
  void update_camera(const Camera &camera);
  void on_proxy_token(const std::string &token);
  int open_remote_control();

  static void proxy_token_callback(std::string token, int64_t value, std::string usage_text);

  bool shown() const { return shown_; }
  bool poll_running() const { return timer_id_ != 0; }
  // Back to the state before init (tests; deletes a dock still held).
  void reset();

protected:
  void timerEvent(QTimerEvent *event) override;

private:
  MainController();
  ~MainController() override;

  int timer_id_ = 0;
  QMainWindow *main_window_ = nullptr;
  quintar::qt::DockHandle dock_; // the main window may delete it first at shutdown
  Camera camera_;
  CameraRegistry &registry_;
  bool shown_ = false;
  bool proxy_initialised_ = false;
  RemoteControl *remote_control_ = nullptr;
};

// Formats a usage record and sends it with bi_log.
void report_bi_log(const char *log_type, const char *log_no, const char *format, ...);

} // namespace quintar::wc
