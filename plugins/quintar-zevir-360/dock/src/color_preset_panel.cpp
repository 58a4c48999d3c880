#include "color_preset_panel.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "core_calls.hpp"
#include "guarded_dialog.hpp"
#include "preset_dialogs.hpp"

#include <QGridLayout>
#include <QMenu>
#include <QPointer>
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

// Stores a preset of that name with the camera's present image settings on link; existed tells
// whether a preset of that name was overwritten.
bool store_new_preset(CZiro360Impl &device, ConfigLink &link, const std::string &name, bool &existed)
{
  ColorPreset preset{name, starting_settings()};
  if (!device.GetImageSettings(preset.settings))
    return false;
  existed = link.has_color_preset(name);
  return link.set_color_preset(name, preset);
}

// Gives the stored preset oldName the new name; it keeps its place and settings. False when it
// is not stored or another preset has the new name (two presets of one name).
bool store_renamed_preset(ConfigLink &link, const std::string &oldName, const std::string &newName)
{
  ColorPreset preset;
  if (!link.get_color_preset(oldName, preset) || link.has_color_preset(newName))
    return false;
  preset.name = newName;
  return link.set_color_preset(oldName, preset);
}

} // namespace

// ---- ColorPresetItem -----------------------------------------------------------------------

ColorPresetItem::ColorPresetItem(const QString &name, Handler clicked, Handler modify, Handler update,
                                 Handler remove, Handler moveUp)
    : PresetRow(nullptr)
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

ColorPresetPanel::~ColorPresetPanel()
{
  // The dock is going, perhaps under a dialog or a menu of one of the rows.
  release_rows<ColorPresetItem>(this, listLayout);
}

void ColorPresetPanel::SetAddButton(QWidget *button)
{
  addButton = button;
}

void ColorPresetPanel::CloseMenus()
{
  close_row_menus<ColorPresetItem>(this);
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
  bool existed = false;
  if (!configLink || !store_new_preset(*device, *configLink, utf8(name), existed))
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
  const DialogCamera camera(configLink);
  QPointer<ColorPresetPanel> self(this);
  GuardedDialog<ColorPresetDialog> dialog(quintar::wc::dock::main_window(), configLink, QString());
  dialog->setWindowTitle(module_text("Webcam.ColorPreset"));
  if (!dialog.Accepted() || !self)
    return;
  const QString name = dialog->GetName();
  if (camera.Bound(configLink)) {
    AddPreset(name);
    return;
  }
  // Another camera is bound by now: the preset goes to the camera the dialog was opened for,
  // read from that camera, or nowhere.
  const auto device = camera.Device();
  if (!device) {
    show_camera_gone();
    return;
  }
  bool existed = false;
  store_new_preset(*device, *camera.Settings(), utf8(name), existed);
}

bool ColorPresetPanel::ModifyPreset(const QString &oldName, const QString &newName)
{
  if (newName == oldName || newName.isEmpty())
    return true;
  if (!configLink)
    return false;
  const bool stored = store_renamed_preset(*configLink, utf8(oldName), utf8(newName));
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
  // The list may be rebuilt while the dialog is open: nothing of the entry is used after it.
  const QString oldName = item->Name();
  const DialogCamera camera(configLink);
  QPointer<ColorPresetPanel> self(this);
  GuardedDialog<ColorPresetDialog> dialog(quintar::wc::dock::main_window(), configLink, oldName);
  dialog->setWindowTitle(module_text("Webcam.ColorPreset"));
  if (!dialog.Accepted() || !self)
    return;
  const QString newName = dialog->GetName();
  // The dialog checked the new name against the list at OK, so a refusal means the preset was
  // renamed or removed meanwhile.
  if (camera.Bound(configLink)) {
    if (!ModifyPreset(oldName, newName))
      show_entry_gone();
    return;
  }
  // Another camera is bound by now: the rename goes to the settings of the camera the dialog
  // was opened for.
  ConfigLink *link = camera.Settings();
  if (!link)
    show_camera_gone();
  else if (newName != oldName && !newName.isEmpty() &&
           !store_renamed_preset(*link, utf8(oldName), utf8(newName)))
    show_entry_gone();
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
