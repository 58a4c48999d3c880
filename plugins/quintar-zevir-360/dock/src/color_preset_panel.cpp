#include "color_preset_panel.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "core_calls.hpp"
#include "preset_dialogs.hpp"
#include "preset_row.hpp"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>

using quintar::wc::CameraApi;
using quintar::wc::ColorPreset;
using quintar::wc::ConfigLink;
using quintar::wc::ImageSettings;
using quintar::wc::dock::module_text;

namespace {

constexpr int kMaxColorPresets = 4;

std::string utf8(const QString &text)
{
  return text.toUtf8().toStdString();
}

QGridLayout *make_layout(QWidget *panel)
{
  auto *grid = new QGridLayout(panel);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(5);
  grid->setContentsMargins(0, 9, 0, 9);
  return grid;
}

// The record the camera's present settings are read into.
ImageSettings starting_settings()
{
  ImageSettings s;
  s.exposure_compensation = 0.0f;
  s.auto_exposure = true;
  s.auto_white_balance = true;
  s.wb_temperature = 5000;
  s.brightness = 50;
  s.contrast = 50;
  s.saturation = 50;
  s.sharpness = 50;
  s.iso = 800;
  s.shutter_speed = 30;
  return s;
}

} // namespace

// ---- ColorPresetItem -----------------------------------------------------------------------

ColorPresetItem::ColorPresetItem(const QString &name, Handler clicked, Handler modify, Handler update,
                                 Handler remove, Handler moveUp)
    : QWidget(nullptr)
{
  const RowParts parts = make_row_parts(this, clicked, remove, modify, update, moveUp);
  nameButton = parts.nameButton;
  nameButton->setText(name);
  menuButton = parts.menuButton;
  menu = parts.menu;
}

QString ColorPresetItem::Name() const
{
  return nameButton->text();
}

// ---- ColorPresetPanel ----------------------------------------------------------------------

ColorPresetPanel::ColorPresetPanel(QWidget *parent) : QWidget(parent)
{
  listLayout = make_layout(this);
}

void ColorPresetPanel::SetAddButton(QWidget *button)
{
  addButton = button;
}

QList<ColorPresetItem *> ColorPresetPanel::Items() const
{
  return rows_of<ColorPresetItem>(listLayout);
}

void ColorPresetPanel::RefreshAddButton()
{
  if (addButton && configLink)
    addButton->setEnabled(configLink->color_preset_count() < kMaxColorPresets);
}

void ColorPresetPanel::Reload(ConfigLink *link)
{
  configLink = link;
  drop_rows<ColorPresetItem>(this, listLayout);
  delete listLayout;
  listLayout = make_layout(this);
  if (!configLink)
    return;
  RefreshAddButton();
  const std::vector<ColorPreset> presets = configLink->get_color_presets();
  for (size_t i = 0; i < presets.size(); ++i)
    AddItem(QString::fromStdString(presets[i].name), static_cast<int>(i));
  CameraApi::instance().notify_color_presets();
}

void ColorPresetPanel::AddItem(const QString &name, int index)
{
  auto handler = [this](void (ColorPresetPanel::*fn)(ColorPresetItem *)) {
    return ColorPresetItem::Handler([this, fn](ColorPresetItem *item) { (this->*fn)(item); });
  };
  auto *item = new ColorPresetItem(
      name, handler(&ColorPresetPanel::OnItemClicked), handler(&ColorPresetPanel::OnItemModify),
      handler(&ColorPresetPanel::OnItemUpdate), handler(&ColorPresetPanel::OnItemDelete),
      index > 0 ? handler(&ColorPresetPanel::OnItemMoveUp) : ColorPresetItem::Handler());
  listLayout->addWidget(item);
  RefreshAddButton();
}

bool ColorPresetPanel::AddPreset(const QString &name)
{
  auto device = CameraRegistry::instance().current_device();
  if (!configLink)
    return false;
  ColorPreset preset{utf8(name), starting_settings()};
  if (!device->GetImageSettings(preset.settings))
    return false;
  const bool existed = configLink->has_color_preset(preset.name);
  if (!configLink->set_color_preset(preset.name, preset))
    return false;
  if (existed) {
    // The stored preset was overwritten in place: show the list as stored, not a second row.
    Reload(configLink);
    return true;
  }
  AddItem(name, configLink->color_preset_count() - 1);
  CameraApi::instance().notify_color_presets();
  return true;
}

void ColorPresetPanel::ShowAddDialog()
{
  if (!configLink)
    return; // no camera settings to propose a name from or store into
  ColorPresetDialog dialog(quintar::wc::dock::main_window(), configLink, QString());
  dialog.setWindowTitle(module_text("Webcam.ColorPreset"));
  if (dialog.exec() == QDialog::Accepted)
    AddPreset(dialog.GetName());
}

bool ColorPresetPanel::ModifyPreset(const QString &oldName, const QString &newName)
{
  if (newName == oldName || newName.isEmpty())
    return true;
  if (!configLink)
    return false;
  ColorPreset preset;
  if (!configLink->get_color_preset(utf8(oldName), preset))
    return false;
  // A rename onto another preset's name would leave two presets of one name.
  if (configLink->has_color_preset(utf8(newName)))
    return false;
  preset.name = utf8(newName);
  const bool stored = configLink->set_color_preset(utf8(oldName), preset);
  if (stored)
    Reload(configLink);
  return stored;
}

bool ColorPresetPanel::MoveUpPreset(const QString &name)
{
  if (!configLink || configLink->move_up_color_preset(utf8(name)) < 0)
    return false;
  Reload(configLink);
  return true;
}

bool ColorPresetPanel::RemovePreset(const QString &name)
{
  if (!configLink || !configLink->remove_color_preset(utf8(name)))
    return false;
  RefreshAddButton();
  Reload(configLink);
  return true;
}

bool ColorPresetPanel::UpdatePreset(const QString &name)
{
  auto device = CameraRegistry::instance().current_device();
  if (!configLink || !configLink->has_color_preset(utf8(name)))
    return false;
  ColorPreset preset{std::string(), starting_settings()};
  if (!device->GetImageSettings(preset.settings))
    return false;
  return configLink->set_color_preset(utf8(name), preset);
}

void ColorPresetPanel::OnItemClicked(ColorPresetItem *item)
{
  CameraRegistry::instance().current_device()->ApplyColorPreset(utf8(item->Name()));
}

void ColorPresetPanel::OnItemModify(ColorPresetItem *item)
{
  ColorPresetDialog dialog(quintar::wc::dock::main_window(), configLink, item->Name());
  dialog.setWindowTitle(module_text("Webcam.ColorPreset"));
  if (dialog.exec() == QDialog::Accepted)
    ModifyPreset(item->Name(), dialog.GetName());
}

void ColorPresetPanel::OnItemUpdate(ColorPresetItem *item)
{
  UpdatePreset(item->Name());
}

void ColorPresetPanel::OnItemDelete(ColorPresetItem *item)
{
  if (configLink && configLink->remove_color_preset(utf8(item->Name()))) {
    RefreshAddButton();
    Reload(configLink);
  }
}

void ColorPresetPanel::OnItemMoveUp(ColorPresetItem *item)
{
  if (configLink && configLink->move_up_color_preset(utf8(item->Name())) >= 0)
    Reload(configLink);
}
