#pragma once
// The menu of a preset list's row: entries "Webcam.Delete", "Webcam.Modify", "Webcam.Update" and
// "Webcam.MoveUp" for the handlers that are set, opened by the row's menu button or a context-menu
// request on its name button.

#include <functional>

class QMenu;
class QPushButton;
class QWidget;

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
