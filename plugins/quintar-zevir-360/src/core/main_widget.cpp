/*
 * Keeps the dock library's hooks in one mutex-guarded global, and each reader gets a copy.
 * set_dock_factory replaces only the dock builder. The dock's remote-control call goes on to the
 * main controller.
 */
#include "main_widget.hpp"

#include "main_controller.hpp"

#include <mutex>

namespace quintar::wc {

namespace {

std::mutex g_hooks_mutex;
DockHooks g_hooks;

} // namespace

int MainWidget::OpenRemoteControl()
{
  return MainController::instance().open_remote_control();
}

void set_dock_hooks(const DockHooks &hooks)
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = hooks;
}

DockHooks dock_hooks()
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

void set_dock_factory(DockFactory factory)
{
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks.create_dock = factory;
}

} // namespace quintar::wc
