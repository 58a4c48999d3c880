#pragma once
// The webcam dock as the plug-in's core sees it, and the dock's services the core drives. The
// dock library installs its hooks (set_dock_hooks) when the plug-in loads; without a dock
// builder no dock is made (the preset edits of the command API then answer 101).

#include "camera.hpp"
#include "config_link.hpp"

#include <QDockWidget>

#include <string>
#include <vector>

namespace quintar::wc {

class MainWidget : public QDockWidget {
public:
  using QDockWidget::QDockWidget;

  virtual void OnExit() = 0;
  virtual void UpdateCameras(bool available, const std::vector<Camera> &cameras, int index) = 0;
  virtual void ResetCamera() = 0;
  virtual bool IsFirmwareUpgrading() = 0;
  virtual void SetCurrentCamera(const Camera &camera) = 0;
  // Shows the remote-control dialog modally (the main controller's); returns its result.
  virtual int OpenRemoteControl();
};

// The dock's preset edits that the command API hands to it (all on the UI thread). The dock
// class implements this beside MainWidget; the API finds it with dynamic_cast.
class PresetEditor {
public:
  virtual ~PresetEditor() = default;
  virtual bool AddPresetPosition(PositionRule rule) = 0;
  virtual bool ModifyPresetPosition(PositionRule rule, std::string old_name) = 0;
  virtual bool RemovePresetPosition(std::string name) = 0;
  virtual bool UpdatePresetPosition(std::string name) = 0;
  virtual bool MoveUpPresetPosition(std::string name) = 0;
  virtual bool AddColorPreset(std::string name) = 0;
  virtual bool ModifyColorPreset(std::string old_name, std::string new_name) = 0;
  virtual bool RemoveColorPreset(std::string name) = 0;
  virtual bool UpdateColorPreset(std::string name) = 0;
  virtual bool MoveUpColorPreset(std::string name) = 0;
};

// The remote-control dialog as the core sees it (the dock's dialog implements it).
class RemoteControl {
public:
  virtual ~RemoteControl() = default;
  virtual bool IsQRCodeReady() = 0;
  virtual void UpdateQRCode(std::string token) = 0;
  // Runs the dialog modally (QDialog::exec).
  virtual int Exec() = 0;
};

struct DockHooks {
  // Builds the dock for a camera (parent: the OBS main window).
  MainWidget *(*create_dock)(QWidget *parent, const Camera &camera) = nullptr;
  // The resource downloader: start the background downloads once; stop everything at exit.
  void (*preload_resources)() = nullptr;
  void (*shutdown_resources)() = nullptr;
  // A new remote-control dialog (parent: the OBS main window); the parent owns it.
  RemoteControl *(*create_remote_control)(QWidget *parent) = nullptr;
};

void set_dock_hooks(const DockHooks &hooks);
DockHooks dock_hooks();

// Kept for the dock: sets only the dock builder.
using DockFactory = MainWidget *(*)(QWidget *parent, const Camera &camera);
void set_dock_factory(DockFactory factory);

} // namespace quintar::wc

namespace quintar::wc {
// Implemented by the dock library: installs its hooks (called by the module at load).
void install_dock_hooks();
} // namespace quintar::wc
