/*
 * Forwards the dock's calls to the core: the current camera, the UI-thread queue, the frontend's
 * main window and locale text.
 */
#include "core_calls.hpp"

#include "camera_registry.hpp"
#include "global_service.hpp"
#include "module_services.hpp"

#include <obs-frontend-api.h>

#include <QWidget>

namespace quintar::wc::dock {

bool move_pan_tilt(int x, int y, bool move)
{
  return CameraRegistry::instance().current_device()->MovePanTilt(x, y, move);
}

bool run_in_ui(std::function<void()> fn)
{
  return GlobalService::Instance().RunInUI(std::move(fn));
}

QWidget *main_window()
{
  // The frontend returns an untyped pointer, which is cast to the Qt widget it is.
  return static_cast<QWidget *>(obs_frontend_get_main_window());
}

QString module_text(const char *key)
{
  return quintar::wc::module_text(key);
}

} // namespace quintar::wc::dock
