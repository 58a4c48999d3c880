#pragma once
// What the rows of both preset lists share: the row itself, kept alive while it runs a handler or
// its menu; the row menu with entries "Webcam.Delete", "Webcam.Modify", "Webcam.Update" and
// "Webcam.MoveUp" for the handlers that are set, opened by the row's menu button or a
// context-menu request on its name button; and the camera a preset dialog belongs to.

#include "config_link.hpp"

#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QGridLayout;
class QMenu;

// A row's name button. A name wider than the button is shown cut at its end with an ellipsis and
// whole in the button's tool tip; text() stays the whole name, which is how rows are told apart.
class PresetNameButton : public QPushButton {
  Q_OBJECT

public:
  explicit PresetNameButton(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
  bool event(QEvent *event) override;
};

namespace quintar::wc {
class CZiro360Impl;
}

// A row of a preset list. Its handlers and its menu may run a nested event loop (a modal dialog,
// the menu itself) in which the core's poll or the command API rebuilds the list. A row dropped
// meanwhile leaves the list at once and closes its menu, but is deleted only once the last of
// those calls has returned, so no code on the stack runs through a deleted row.
class PresetRow : public QWidget {
  Q_OBJECT

public:
  using QWidget::QWidget;

  // Runs work with the row kept alive.
  void Run(const std::function<void()> &work);
  // Takes the row out of layout and out of sight; deletes it once no Run is in progress.
  void Drop(QLayout *layout);
  // Closes a menu still open on the row: it would act on a list the row no longer stands for.
  void CloseMenus();
  // Drop for a list that is being deleted: a row in a Run also leaves its parent, which would
  // delete it under the running code.
  void Release(QLayout *layout);

private:
  int running = 0;
  bool dropped = false;
};

struct RowHandlers {
  std::function<void()> onDelete;
  std::function<void()> onModify;
  std::function<void()> onUpdate;
  std::function<void()> onMoveUp;
};

// Sets up the name button's context menu and the menu button (icon, width) and returns the menu,
// a child of row. Each entry carries its locale key as data.
QMenu *make_row_menu(PresetRow *row, QPushButton *nameButton, QPushButton *menuButton,
                     const RowHandlers &handlers);

// What every preset row is made of: its grid (margins 0, 3, 0, 3) with the name button at
// column 0 and the menu button at column 3, and the row menu.
struct RowParts {
  QGridLayout *grid = nullptr;
  QPushButton *nameButton = nullptr;
  QPushButton *menuButton = nullptr;
  QMenu *menu = nullptr;
};

// Builds the parts on row: a click on the name button runs clicked (when set), the menu holds
// the handlers that are set. Each runs with the row kept alive.
RowParts make_row_parts(PresetRow *row, std::function<void()> clicked, const RowHandlers &handlers);

// The same with handlers that are called with the row (an empty one stays empty).
template <class Row>
RowParts make_row_parts(Row *row, const std::function<void(Row *)> &clicked,
                        const std::function<void(Row *)> &remove, const std::function<void(Row *)> &modify,
                        const std::function<void(Row *)> &update, const std::function<void(Row *)> &moveUp)
{
  const auto bound = [row](const std::function<void(Row *)> &handler) {
    return handler ? std::function<void()>([row, handler] { row->Run([row, &handler] { handler(row); }); })
                   : std::function<void()>();
  };
  return make_row_parts(row, bound(clicked),
                        RowHandlers{bound(remove), bound(modify), bound(update), bound(moveUp)});
}

// The rows of type Row in a list's layout, in list order.
template <class Row> QList<Row *> rows_of(const QLayout *layout)
{
  QList<Row *> rows;
  for (int i = 0; i < layout->count(); ++i)
    if (auto *row = qobject_cast<Row *>(layout->itemAt(i)->widget()))
      rows.append(row);
  return rows;
}

// Drops every row of type Row among the panel's own children; release_rows is for the panel's
// destructor.
template <class Row> void drop_rows(QWidget *panel, QLayout *layout)
{
  for (Row *row : panel->template findChildren<Row *>(QString(), Qt::FindDirectChildrenOnly))
    row->Drop(layout);
}
template <class Row> void release_rows(QWidget *panel, QLayout *layout)
{
  for (Row *row : panel->template findChildren<Row *>(QString(), Qt::FindDirectChildrenOnly))
    row->Release(layout);
}
// Closes the menus of every row of type Row among the panel's own children.
template <class Row> void close_row_menus(QWidget *panel)
{
  for (Row *row : panel->template findChildren<Row *>(QString(), Qt::FindDirectChildrenOnly))
    row->CloseMenus();
}

// The camera a preset dialog is opened for: the settings its list shows and the serial of their
// camera. The dialog's result belongs to that camera, also when another one is bound by the time
// the dialog is accepted.
class DialogCamera {
public:
  explicit DialogCamera(quintar::wc::ConfigLink *shown);

  // The list still shows this camera's settings and the camera is the current one.
  bool Bound(const quintar::wc::ConfigLink *shown) const;
  // Its settings, while they are still the registry's settings of its serial; else null.
  quintar::wc::ConfigLink *Settings() const;
  // Its device, while it is connected and available; else null.
  std::shared_ptr<quintar::wc::CZiro360Impl> Device() const;

private:
  quintar::wc::ConfigLink *link = nullptr;
  std::string serial; // empty when the current device was not the list's camera at the opening
};

// Tell the user that a dialog's result was dropped: its camera is gone, or the entry it was
// changing was renamed or removed meanwhile.
void show_camera_gone();
void show_entry_gone();
