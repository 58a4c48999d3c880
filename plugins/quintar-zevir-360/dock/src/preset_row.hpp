#pragma once
// The menu of a preset list's row: entries "Webcam.Delete", "Webcam.Modify", "Webcam.Update" and
// "Webcam.MoveUp" for the handlers that are set, opened by the row's menu button or a context-menu
// request on its name button.

#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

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

struct RowHandlers {
  std::function<void()> onDelete;
  std::function<void()> onModify;
  std::function<void()> onUpdate;
  std::function<void()> onMoveUp;
};

// Sets up the name button's context menu and the menu button (icon, width) and returns the menu,
// a child of row. Each entry carries its locale key as data.
QMenu *make_row_menu(QWidget *row, QPushButton *nameButton, QPushButton *menuButton,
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
// the handlers that are set.
RowParts make_row_parts(QWidget *row, std::function<void()> clicked, const RowHandlers &handlers);

// The same with handlers that are called with the row (an empty one stays empty).
template <class Row>
RowParts make_row_parts(Row *row, const std::function<void(Row *)> &clicked,
                        const std::function<void(Row *)> &remove, const std::function<void(Row *)> &modify,
                        const std::function<void(Row *)> &update, const std::function<void(Row *)> &moveUp)
{
  const auto bound = [row](const std::function<void(Row *)> &handler) {
    return handler ? std::function<void()>([row, handler] { handler(row); }) : std::function<void()>();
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

// Takes a row out of its list: out of the layout, hidden, and deleted once control is back in
// the event loop (the row may be what sent the signal being handled).
void drop_row(QLayout *layout, QWidget *row);

// Drops every row of type Row among the panel's own children.
template <class Row> void drop_rows(QWidget *panel, QLayout *layout)
{
  for (Row *row : panel->template findChildren<Row *>(QString(), Qt::FindDirectChildrenOnly))
    drop_row(layout, row);
}
