#include "common/qt/ui_invoker.hpp"

#include <QMetaObject>

namespace quintar::qt {

bool UiInvoker::run_in_ui(std::function<void()> work) const
{
  QObject *target = target_.load();
  if (!target)
    return false;
  QMetaObject::invokeMethod(
      target, [work = std::move(work)] { work(); }, Qt::AutoConnection);
  return true;
}

} // namespace quintar::qt
