#include "core_calls.hpp"

#include "camera_registry.hpp"
#include "dock_host.hpp"
#include "global_service.hpp"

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
  return static_cast<QWidget *>(obs_frontend_get_main_window());
}

QString module_text(const char *key)
{
  const char *text = nullptr;
  if (TextLookup lookup = text_lookup(); lookup && lookup(key, &text) && text)
    return QString::fromUtf8(text);
  return QString::fromUtf8(key);
}

} // namespace quintar::wc::dock
