#include "preset_position_panel.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "core_calls.hpp"
#include "guarded_dialog.hpp"
#include "preset_dialogs.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using quintar::wc::CameraApi;
using quintar::wc::ConfigLink;
using quintar::wc::PositionRule;
using quintar::wc::dock::module_text;

namespace {

constexpr char kValueLabelStyle[] = "QLabel{background-color:rgb(60,64,75); border-width: 1px;border-style: "
                                    "solid;border-color: rgb(255, 170, 0);}";

QString value_text(int value)
{
  return value <= 0 ? QStringLiteral("Null") : QString::number(value);
}

std::string utf8(const QString &text)
{
  return text.toUtf8().toStdString();
}

void notify_positions()
{
  CameraApi::instance().notify_preset_positions(false);
}

QLabel *value_label(QWidget *row)
{
  auto *label = new QLabel(row);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(kValueLabelStyle);
  label->setMaximumHeight(28);
  label->setFrameShape(QFrame::Box);
  label->setMinimumSize(60, 20);
  label->setFixedWidth(60);
  label->installEventFilter(row);
  return label;
}

// Stores rule at the camera's present pan, tilt and zoom (read into it) on link.
bool store_new_position(CZiro360Impl &device, ConfigLink &link, PositionRule &rule)
{
  return device.ReadPresetPosition(rule) && link.add_position(rule);
}

// Gives the stored position oldName the name, token and duration of rule; its pan, tilt and zoom
// stay. False when it is not stored, when the new name is empty or another position's (a rename
// must not leave an entry without a name or two entries of one name), or when another position
// has the same positive token.
bool store_changed_position(ConfigLink &link, const PositionRule &rule, const std::string &oldName)
{
  PositionRule stored;
  if (!link.get_position(oldName, stored) || rule.name.empty())
    return false;
  PositionRule other;
  if (rule.name != oldName && link.get_position(rule.name, other))
    return false;
  stored.name = rule.name;
  stored.token = rule.token;
  stored.duration = rule.duration;
  return link.update_position(oldName, stored);
}

} // namespace

// ---- PositionWidget ------------------------------------------------------------------------

PositionWidget::PositionWidget(QWidget *parent, Handler clicked, Handler modify, Handler update,
                               Handler remove, Handler moveUp)
    : PresetRow(parent), onModify(std::move(modify))
{
  const RowParts parts = make_row_parts(this, clicked, remove, onModify, update, moveUp);
  nameButton = parts.nameButton;
  menuButton = parts.menuButton;
  menu = parts.menu;
  tokenLabel = value_label(this);
  parts.grid->addWidget(tokenLabel, 0, 1);
  durationLabel = value_label(this);
  parts.grid->addWidget(durationLabel, 0, 2);
}

void PositionWidget::SetRule(const PositionRule &rule)
{
  tokenLabel->setText(value_text(rule.token));
  durationLabel->setText(value_text(rule.duration));
}

QString PositionWidget::Name() const
{
  return nameButton->text();
}

bool PositionWidget::eventFilter(QObject *watched, QEvent *event)
{
  if ((watched == tokenLabel || watched == durationLabel) && event->type() == QEvent::MouseButtonDblClick &&
      onModify) {
    QPointer<PositionWidget> self(this);
    Run([this] { onModify(this); });
    if (!self)
      return true; // the label went with the whole list
  }
  return QWidget::eventFilter(watched, event);
}

// ---- PresetPositionPanel -------------------------------------------------------------------

PresetPositionPanel::PresetPositionPanel(QWidget *parent) : QWidget(parent)
{
  listLayout = new QVBoxLayout(this);
  listLayout->setContentsMargins(0, 0, 0, 0);
}

PresetPositionPanel::~PresetPositionPanel()
{
  // The dock is going, perhaps under a dialog or a menu of one of the rows.
  release_rows<PositionWidget>(this, listLayout);
}

void PresetPositionPanel::SetAddButton(QWidget *button)
{
  addButton = button;
}

void PresetPositionPanel::CloseMenus()
{
  close_row_menus<PositionWidget>(this);
}

QList<PositionWidget *> PresetPositionPanel::Rows() const
{
  return rows_of<PositionWidget>(listLayout);
}

void PresetPositionPanel::RefreshAddButton()
{
  if (addButton && configLink)
    addButton->setEnabled(!configLink->positions_full());
}

void PresetPositionPanel::Reload(ConfigLink *link)
{
  configLink = link;
  drop_rows<PositionWidget>(this, listLayout);
  if (header) {
    // Placed again above the first row; hidden while the list is empty.
    listLayout->removeWidget(header);
    header->hide();
  }
  delete listLayout;
  listLayout = new QVBoxLayout(this);
  listLayout->setContentsMargins(0, 0, 0, 0);

  if (!configLink)
    return;
  RefreshAddButton();
  const std::vector<PositionRule> positions = configLink->get_positions();
  if (positions.empty())
    return;
  EnsureHeader();
  for (size_t i = 0; i < positions.size(); ++i)
    AddRow(positions[i], static_cast<int>(i));
  notify_positions();
}

void PresetPositionPanel::EnsureHeader()
{
  if (!header) {
    header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 6, 0, 0);
    for (const char *key : {"Webcam.Name", "Webcam.Tip", "Webcam.Duration"}) {
      auto *label = new QLabel(module_text(key), header);
      label->setAlignment(Qt::AlignCenter);
      row->addWidget(label);
      if (std::string(key) == "Webcam.Duration") {
        label->setWordWrap(true);
        label->setLineWidth(50);
      }
    }
  }
  if (listLayout->indexOf(header) < 0)
    listLayout->addWidget(header);
  header->show();
}

void PresetPositionPanel::AddRow(const PositionRule &rule, int index)
{
  auto handler = [this](void (PresetPositionPanel::*fn)(PositionWidget *)) {
    return PositionWidget::Handler([this, fn](PositionWidget *row) { (this->*fn)(row); });
  };
  auto *row = new PositionWidget(
      this, handler(&PresetPositionPanel::OnRowClicked), handler(&PresetPositionPanel::OnRowModify),
      handler(&PresetPositionPanel::OnRowUpdate), handler(&PresetPositionPanel::OnRowDelete),
      index > 0 ? handler(&PresetPositionPanel::OnRowMoveUp) : PositionWidget::Handler());
  row->nameButton->setText(QString::fromStdString(rule.name));
  row->SetRule(rule);
  if (index == 0)
    EnsureHeader();
  listLayout->addWidget(row);
  RefreshAddButton();
}

bool PresetPositionPanel::AddPosition(PositionRule rule)
{
  auto device = CameraRegistry::instance().current_device();
  if (!configLink || !store_new_position(*device, *configLink, rule))
    return false;
  AddRow(rule, configLink->position_count() - 1);
  notify_positions();
  return true;
}

void PresetPositionPanel::ShowAddDialog()
{
  if (!configLink)
    return; // no camera settings to propose a name from or store into
  const DialogCamera camera(configLink);
  QPointer<PresetPositionPanel> self(this);
  GuardedDialog<NewPositionDialog> dialog(quintar::wc::dock::main_window(), configLink, nullptr);
  dialog->setWindowTitle(module_text("Webcam.AddPosition"));
  dialog->resize(400, 100);
  if (!dialog.Accepted() || !self)
    return;
  PositionRule rule;
  rule.name = dialog->rule.name;
  rule.token = dialog->rule.token;
  rule.duration = dialog->rule.duration;
  rule.index = dialog->rule.index;
  if (camera.Bound(configLink)) {
    AddPosition(rule);
    return;
  }
  // Another camera is bound by now: the position goes to the camera the dialog was opened for,
  // read from that camera, or nowhere.
  const auto device = camera.Device();
  if (!device) {
    show_camera_gone();
    return;
  }
  store_new_position(*device, *camera.Settings(), rule);
}

bool PresetPositionPanel::ModifyPosition(PositionRule rule, std::string oldName)
{
  if (!configLink)
    return false;
  if (oldName.empty())
    oldName = rule.name;
  if (!store_changed_position(*configLink, rule, oldName))
    return false;
  Reload(configLink);
  return true;
}

bool PresetPositionPanel::MoveUpPosition(std::string name)
{
  if (!configLink || configLink->move_up_position(name) < 0)
    return false;
  Reload(configLink);
  return true;
}

bool PresetPositionPanel::RemovePosition(std::string name)
{
  if (configLink)
    configLink->remove_position(name);
  Reload(configLink);
  return true;
}

bool PresetPositionPanel::UpdatePosition(std::string name)
{
  return CameraRegistry::instance().current_device()->UpdatePresetPosition(name);
}

void PresetPositionPanel::OnRowClicked(PositionWidget *row)
{
  auto device = CameraRegistry::instance().current_device();
  if (device->IsAvailable())
    device->GotoPresetPosition(utf8(row->Name()));
}

void PresetPositionPanel::OnRowModify(PositionWidget *row)
{
  if (!configLink)
    return;
  const std::string oldName = utf8(row->Name());
  PositionRule stored;
  if (!configLink->get_position(oldName, stored))
    return;
  // The list may be rebuilt while the dialog is open: nothing of the row is used after it, and
  // the stored position is read again at OK.
  const DialogCamera camera(configLink);
  QPointer<PresetPositionPanel> self(this);
  GuardedDialog<NewPositionDialog> dialog(quintar::wc::dock::main_window(), configLink, &stored);
  dialog->setWindowTitle(module_text("Webcam.Modify"));
  if (!dialog.Accepted() || !self)
    return;
  const PositionRule changed = dialog->rule;
  if (camera.Bound(configLink)) {
    // The row changes only once the store took the change; the reload shows it and notifies.
    // The dialog checked the name and token against the list at OK, so a refusal means the
    // position was renamed or removed meanwhile.
    if (store_changed_position(*configLink, changed, oldName))
      Reload(configLink);
    else
      show_entry_gone();
    return;
  }
  // Another camera is bound by now: the change goes to the settings of the camera the dialog
  // was opened for.
  if (ConfigLink *link = camera.Settings()) {
    if (!store_changed_position(*link, changed, oldName))
      show_entry_gone();
  } else {
    show_camera_gone();
  }
}

void PresetPositionPanel::OnRowUpdate(PositionWidget *row)
{
  if (CameraRegistry::instance().current_device()->UpdatePresetPosition(utf8(row->Name())))
    notify_positions();
}

void PresetPositionPanel::OnRowDelete(PositionWidget *row)
{
  if (configLink)
    configLink->remove_position(utf8(row->Name()));
  notify_positions();
  row->Drop(listLayout);
  if (configLink && configLink->position_count() == 0 && header) {
    listLayout->removeWidget(header);
    header->deleteLater();
    header = nullptr;
  }
  RefreshAddButton();
}

void PresetPositionPanel::OnRowMoveUp(PositionWidget *row)
{
  if (configLink && configLink->move_up_position(utf8(row->Name())) >= 0)
    Reload(configLink);
}
