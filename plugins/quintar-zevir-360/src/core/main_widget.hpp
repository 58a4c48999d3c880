#pragma once
// The webcam dock as the plug-in's core sees it. The dock implements every operation but
// OpenRemoteControl, which the core provides.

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
  // Shows the remote-control dialog modally; returns its result.
  virtual int OpenRemoteControl();
};

// The dock's preset edits that the command API hands to it (all on the UI thread).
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

// Makes the dock: the core calls it at the first matching camera. The dock library installs
// its factory; without one the core uses a widget without visual parts.
using DockFactory = MainWidget *(*)(QWidget *parent, const Camera &camera);
void set_dock_factory(DockFactory factory);
DockFactory dock_factory();

} // namespace quintar::wc
