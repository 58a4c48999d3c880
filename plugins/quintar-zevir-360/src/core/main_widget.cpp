#include "main_widget.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "link_controller.hpp"
#include "main_controller.hpp"

#include <memory>
#include <mutex>

namespace quintar::wc {

namespace {

std::mutex g_hooks_mutex;
DockHooks g_hooks;

// Without the dock library: a dock with no widgets whose preset edits act on the current
// camera's settings and send the notifications the dock sends.
class PlainDock final : public MainWidget, public PresetEditor {
public:
  explicit PlainDock(QWidget *parent) : MainWidget(parent) {}

  void OnExit() override {}
  void UpdateCameras(bool available, const std::vector<Camera> &, int) override
  {
    if (!available)
      hide();
  }
  void ResetCamera() override
  {
    CameraRegistry::instance().current_device()->SetDefaultPTZBoundary();
    CameraApi::instance().notify_preset_positions(false);
    CameraApi::instance().notify_reset();
  }
  bool IsFirmwareUpgrading() override { return link_->is_upgrading(); }
  void SetCurrentCamera(const Camera &) override {}

  bool AddPresetPosition(PositionRule rule) override
  {
    auto dev = CameraRegistry::instance().current_device();
    ConfigLink *s = dev->settings();
    if (!s || !dev->ReadPresetPosition(rule) || !s->add_position(rule))
      return false;
    CameraApi::instance().notify_preset_positions(false);
    return true;
  }
  bool ModifyPresetPosition(PositionRule rule, std::string old_name) override
  {
    ConfigLink *s = settings();
    if (old_name.empty())
      old_name = rule.name;
    PositionRule stored;
    if (!s || !s->get_position(old_name, stored))
      return false;
    stored.name = rule.name;
    stored.token = rule.token;
    stored.duration = rule.duration;
    if (!s->update_position(old_name, stored))
      return false;
    CameraApi::instance().notify_preset_positions(false);
    return true;
  }
  bool RemovePresetPosition(std::string name) override
  {
    if (ConfigLink *s = settings())
      s->remove_position(name);
    CameraApi::instance().notify_preset_positions(false);
    return true;
  }
  bool UpdatePresetPosition(std::string name) override
  {
    return CameraRegistry::instance().current_device()->UpdatePresetPosition(name);
  }
  bool MoveUpPresetPosition(std::string name) override
  {
    ConfigLink *s = settings();
    if (!s || s->move_up_position(name) < 0)
      return false;
    CameraApi::instance().notify_preset_positions(false);
    return true;
  }
  bool AddColorPreset(std::string name) override
  {
    auto dev = CameraRegistry::instance().current_device();
    ConfigLink *s = dev->settings();
    ColorPreset preset{name, {}};
    if (!s || !dev->GetImageSettings(preset.settings) || s->color_presets_full() ||
        s->has_color_preset(name) || !s->set_color_preset(name, preset))
      return false;
    CameraApi::instance().notify_color_presets();
    return true;
  }
  bool ModifyColorPreset(std::string old_name, std::string new_name) override
  {
    if (old_name == new_name || new_name.empty())
      return true;
    ConfigLink *s = settings();
    if (!s || !s->rename_color_preset(old_name, new_name))
      return false;
    CameraApi::instance().notify_color_presets();
    return true;
  }
  bool RemoveColorPreset(std::string name) override
  {
    ConfigLink *s = settings();
    if (!s || !s->remove_color_preset(name))
      return false;
    CameraApi::instance().notify_color_presets();
    return true;
  }
  bool UpdateColorPreset(std::string name) override
  {
    auto dev = CameraRegistry::instance().current_device();
    ConfigLink *s = dev->settings();
    ColorPreset preset;
    if (!s || !s->get_color_preset(name, preset) || !dev->GetImageSettings(preset.settings))
      return false;
    return s->set_color_preset(name, preset);
  }
  bool MoveUpColorPreset(std::string name) override
  {
    ConfigLink *s = settings();
    if (!s || s->move_up_color_preset(name) < 0)
      return false;
    CameraApi::instance().notify_color_presets();
    return true;
  }

private:
  std::unique_ptr<LinkController> link_ = std::make_unique<LinkController>();
  static ConfigLink *settings() { return CameraRegistry::instance().current_device()->settings(); }
};

} // namespace

int MainWidget::OpenRemoteControl()
{
  return MainController::instance().open_remote_control();
}

void set_dock_hooks(const DockHooks &hooks)
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = hooks;
}

DockHooks dock_hooks()
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

void set_dock_factory(DockFactory factory)
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks.create_dock = factory;
}

MainWidget *create_plain_dock(QWidget *parent, const Camera &)
{
  return new PlainDock(parent);
}

} // namespace quintar::wc
