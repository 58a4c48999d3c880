#include "preset_row.hpp"

#include "core_calls.hpp"
#include "resource.hpp"

#include <QCursor>
#include <QMenu>
#include <QPushButton>

#include <utility>

QMenu *make_row_menu(QWidget *row, QPushButton *nameButton, QPushButton *menuButton,
                     const RowHandlers &handlers)
{
  auto *menu = new QMenu(row);
  const std::pair<const char *, const std::function<void()> *> entries[] = {
      {"Webcam.Delete", &handlers.onDelete},
      {"Webcam.Modify", &handlers.onModify},
      {"Webcam.Update", &handlers.onUpdate},
      {"Webcam.MoveUp", &handlers.onMoveUp}};
  for (const auto &[key, handler] : entries) {
    if (!*handler)
      continue;
    QAction *action = menu->addAction(quintar::wc::dock::module_text(key));
    action->setData(QString::fromUtf8(key));
    QObject::connect(action, &QAction::triggered, row, *handler);
  }
  const auto show = [menu] { menu->exec(QCursor::pos()); };
  nameButton->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(nameButton, &QPushButton::customContextMenuRequested, row, show);
  menuButton->setIcon(QIcon(Resource::instance().dots_vert_icon()));
  menuButton->setMaximumWidth(20);
  QObject::connect(menuButton, &QPushButton::clicked, row, show);
  return menu;
}
