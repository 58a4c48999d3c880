#include "common/qt/dock.hpp"

#include <obs-frontend-api.h>

namespace quintar::qt {

QMainWindow *obs_main_window()
{
  return static_cast<QMainWindow *>(obs_frontend_get_main_window());
}

bool DockHandle::add(QDockWidget *dock, Qt::DockWidgetArea area, QMainWindow *main)
{
  if (!dock || dock_)
    return false;
  if (!main)
    main = obs_main_window();
  if (!main)
    return false;
  main->addDockWidget(area, dock);
  dock_ = dock;
  main_ = main;
  return true;
}

void DockHandle::remove()
{
  QDockWidget *dock = dock_.data();
  dock_.clear();
  if (!dock)
    return;
  if (QMainWindow *main = main_.data())
    main->removeDockWidget(dock);
  main_.clear();
  delete dock;
}

} // namespace quintar::qt
