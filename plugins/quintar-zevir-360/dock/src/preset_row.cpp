/*
 * Builds and manages the rows shared by both preset lists and records which camera a preset dialog
 * was opened for. PresetRow counts nested Run calls and defers its deletion after Drop until the
 * last one returns, so handlers and menus opened through make_row_parts never run on a deleted
 * row. make_row_menu adds only the entries whose handlers are set and opens the menu inside Run.
 * DialogCamera captures the shown settings and, only if the current device uses them, that
 * device's serial; its checks later confirm those settings and that device still belong together.
 */
#include "preset_row.hpp"

#include "camera_registry.hpp"
#include "config_link_registry.hpp"
#include "core_calls.hpp"
#include "guarded_dialog.hpp"
#include "resource.hpp"

#include <QCursor>
#include <QGridLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <utility>

using quintar::wc::ConfigLink;

PresetNameButton::PresetNameButton(QWidget *parent) : QPushButton(parent) {}

void PresetNameButton::paintEvent(QPaintEvent *)
{
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect label = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // The text is cut to the width of the contents rectangle, not the whole button, so the ellipsis
  // stays clear of the button's padding; text() itself is left whole.
  option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, label.width());
  painter.drawControl(QStyle::CE_PushButton, option);
}

bool PresetNameButton::event(QEvent *event)
{
  // An explicitly set tool tip takes precedence; the full name is shown only when none is set.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !text().isEmpty()) {
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
    return true;
  }
  return QPushButton::event(event);
}

void PresetRow::Run(const std::function<void()> &work)
{
  QPointer<PresetRow> self(this);
  // Nested Runs stack, for example a handler run from a menu that is itself open in a Run, giving
  // running 2.
  ++running;
  work();
  if (!self)
    return; // went with its whole list
  // Only the outermost Run deletes a dropped row; an inner one just decrements the count.
  if (--running == 0 && dropped)
    deleteLater();
}

void PresetRow::Drop(QLayout *layout)
{
  if (layout)
    layout->removeWidget(this);
  hide();
  CloseMenus();
  // A second Drop still hides the row and closes its menus but queues no second deletion.
  if (dropped)
    return;
  dropped = true;
  if (running == 0)
    deleteLater();
}

void PresetRow::CloseMenus()
{
  for (QMenu *menu : findChildren<QMenu *>())
    menu->close();
}

void PresetRow::Release(QLayout *layout)
{
  Drop(layout);
  // With no parent, deleting the panel cannot take the row along; the last Run then deletes it.
  if (running > 0)
    setParent(nullptr);
}

QMenu *make_row_menu(PresetRow *row, QPushButton *nameButton, QPushButton *menuButton,
                     const RowHandlers &handlers)
{
  auto *menu = new QMenu(row);
  const std::pair<const char *, const std::function<void()> *> entries[] = {
      {"Webcam.Delete", &handlers.onDelete},
      {"Webcam.Modify", &handlers.onModify},
      {"Webcam.Update", &handlers.onUpdate},
      {"Webcam.MoveUp", &handlers.onMoveUp}};
  for (const auto &[key, handler] : entries) {
    // An empty handler gets no menu entry, so the first row of a list shows no move-up entry.
    if (!*handler)
      continue;
    QAction *action = menu->addAction(quintar::wc::dock::module_text(key));
    action->setData(QString::fromUtf8(key));
    QObject::connect(action, &QAction::triggered, row, *handler);
  }
  const auto show = [row, menu] { row->Run([menu] { menu->exec(QCursor::pos()); }); };
  nameButton->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(nameButton, &QPushButton::customContextMenuRequested, row, show);
  menuButton->setIcon(QIcon(Resource::instance().dots_vert_icon()));
  menuButton->setMaximumWidth(20);
  QObject::connect(menuButton, &QPushButton::clicked, row, show);
  return menu;
}

RowParts make_row_parts(PresetRow *row, std::function<void()> clicked, const RowHandlers &handlers)
{
  RowParts parts;
  parts.grid = new QGridLayout(row);
  parts.grid->setContentsMargins(0, 3, 0, 3);
  parts.nameButton = new PresetNameButton(row);
  parts.nameButton->setMinimumSize(95, 20);
  if (clicked)
    QObject::connect(parts.nameButton, &QPushButton::clicked, row, std::move(clicked));
  parts.grid->addWidget(parts.nameButton, 0, 0);
  parts.menuButton = new QPushButton(row);
  parts.grid->addWidget(parts.menuButton, 0, 3);
  parts.menu = make_row_menu(row, parts.nameButton, parts.menuButton, handlers);
  return parts;
}

DialogCamera::DialogCamera(ConfigLink *shown) : link(shown)
{
  const auto device = CameraRegistry::instance().current_device();
  // Without this match the serial stays empty and Settings and Device return null.
  if (shown && device->settings() == shown)
    serial = device->serial();
}

bool DialogCamera::Bound(const ConfigLink *shown) const
{
  return link && shown == link && CameraRegistry::instance().current_device()->settings() == link;
}

ConfigLink *DialogCamera::Settings() const
{
  if (serial.empty())
    return nullptr;
  ConfigLink *found = quintar::wc::ConfigLinkRegistry::instance().find(serial);
  // A different object registered for the serial means these settings were replaced, so they no
  // longer count.
  return found == link ? found : nullptr;
}

std::shared_ptr<quintar::wc::CZiro360Impl> DialogCamera::Device() const
{
  if (!Settings())
    return nullptr;
  auto device = CameraRegistry::instance().device(serial);
  // The device must still use the same settings object and be available.
  return device && device->settings() == link && device->IsAvailable() ? device : nullptr;
}

namespace {

void show_not_saved(const char *key)
{
  GuardedDialog<QMessageBox> box(QMessageBox::Information, "information", quintar::wc::dock::module_text(key),
                                 QMessageBox::Ok, quintar::wc::dock::main_window());
  box.Exec();
}

} // namespace

void show_camera_gone()
{
  show_not_saved("Webcam.PresetCameraGone");
}

void show_entry_gone()
{
  show_not_saved("Webcam.PresetEntryGone");
}
