#include "core_calls.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace quintar::wc::dock {

bool move_pan_tilt(int, int, bool)
{
  return false;
}

bool run_in_ui(std::function<void()> fn)
{
  QCoreApplication *app = QCoreApplication::instance();
  if (!app)
    return false;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  return true;
}

QString module_text(const char *key)
{
  return QString::fromUtf8(key);
}

} // namespace quintar::wc::dock
