#include "preset_row.hpp"

#include "core_calls.hpp"
#include "resource.hpp"

#include <QCursor>
#include <QGridLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <utility>

PresetNameButton::PresetNameButton(QWidget *parent) : QPushButton(parent) {}

void PresetNameButton::paintEvent(QPaintEvent *)
{
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect label = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, label.width());
  painter.drawControl(QStyle::CE_PushButton, option);
}

bool PresetNameButton::event(QEvent *event)
{
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !text().isEmpty()) {
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
    return true;
  }
  return QPushButton::event(event);
}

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

RowParts make_row_parts(QWidget *row, std::function<void()> clicked, const RowHandlers &handlers)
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

void drop_row(QLayout *layout, QWidget *row)
{
  layout->removeWidget(row);
  row->hide();
  row->deleteLater();
}
