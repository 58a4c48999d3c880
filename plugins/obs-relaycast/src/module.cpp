// The OBS module: entry points, the dock in the main window, the Docks menu entry, the
// procedures and the module server.
#include "global_service.hpp"
#include "multi_output_widget.hpp"
#include "output_releaser.hpp"
#include "server_handler.hpp"

#include "common/obs/module_text.hpp"
#include "common/qt/dock.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QVariant>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("obs-relaycast-qt6", "en-US")

namespace {

constexpr uint32_t kMinimumObsVersion = 0x1c000000; // 28.0.0
QPointer<quintar::rc::MultiOutputWidget> g_dock;
// The dock belongs to the main window and goes with it; the handle only adds it.
quintar::qt::DockHandle g_dock_handle;

void AddDocksMenuEntry(QMainWindow *main, quintar::rc::MultiOutputWidget *dock)
{
  // Without a menu bar or a menu named menuDocks the dock gets no menu entry, though the dock
  // itself is still added.
  if (!main->menuBar())
    return;
  QMenu *docks = nullptr;
  for (QMenu *menu : main->menuBar()->findChildren<QMenu *>()) {
    if (menu->objectName() == QLatin1String("menuDocks")) {
      docks = menu;
      break;
    }
  }
  if (!docks)
    return;
  QAction *action = docks->addAction(dock->windowTitle());
  action->setProperty("uuid", dock->property("uuid").toString());
  action->setCheckable(true);
  // The entry follows the dock's visibility with its own signals blocked, so this update doesn't
  // fire the action's handlers below and loop back.
  QObject::connect(dock->toggleViewAction(), &QAction::toggled, action, [action](bool visible) {
    const bool blocked = action->blockSignals(true);
    action->setChecked(visible);
    action->blockSignals(blocked);
  });
  // Toggling the entry shows or hides the dock with the dock's signals blocked, and the next
  // connection also passes the state to OnVisibleToggled.
  QObject::connect(action, &QAction::toggled, dock, [dock](bool visible) {
    const bool blocked = dock->blockSignals(true);
    dock->setVisible(visible);
    dock->blockSignals(blocked);
  });
  QObject::connect(action, &QAction::toggled, dock,
                   [dock](bool visible) { dock->OnVisibleToggled(visible); });
}

} // namespace

MODULE_EXPORT const char *obs_module_author(void)
{
  return "quintar";
}

MODULE_EXPORT const char *obs_module_description(void)
{
  return "Multiple RTMP Output Plugin";
}

bool obs_module_load(void)
{
  using namespace quintar::rc;
  // Below the minimum version the module refuses to load.
  if (obs_get_version() < kMinimumObsVersion)
    return false;
  blog(LOG_INFO, "load obs-relaycast");
  auto *main = static_cast<QMainWindow *>(obs_frontend_get_main_window());
  if (!main)
    return false;
  quintar::set_module_text_lookup(obs_module_text);

  RegisterStreamingActiveProc();
  // SetTarget runs on the main window's thread, making that thread the target; until it has run,
  // RunInUI returns false.
  QMetaObject::invokeMethod(
      main, []() { GlobalService::Instance().SetTarget(QThread::currentThread()); }, Qt::AutoConnection);

  auto *dock = new MultiOutputWidget(main);
  g_dock = dock;
  dock->setObjectName(QLatin1String(kDockObjectName));
  g_dock_handle.add(dock, Qt::LeftDockWidgetArea, main);

  // A failed server start is only logged; loading goes on.
  if (!ServerHandler::Instance().Initialize(dock))
    blog(LOG_ERROR, "[obs-relaycast] server initialize failed");

  AddDocksMenuEntry(main, dock);

  SetProcDock(dock);
  RegisterAddRtmpServiceProc();
  dock->AttachFrontendEvents();
  return true;
}

void obs_module_post_load(void)
{
  // Saved targets are loaded only once all modules have loaded; the QPointer is null if the dock
  // is already gone.
  if (g_dock)
    g_dock->LoadConfig();
}

void obs_module_unload(void)
{
  // Outputs still being torn down: waited for only as long as a live one takes.
  quintar::rc::FinishOutputReleases();
}
