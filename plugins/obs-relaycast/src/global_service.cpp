/*
 * Keeps the UI thread's target object under a mutex and hands work to it through Qt's
 * invokeMethod.
 */
#include "global_service.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <mutex>

namespace quintar::rc {

namespace {

class GlobalServiceImpl final : public GlobalService {
public:
  void SetTarget(QObject *target) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = target;
  }

  bool RunInUI(std::function<void()> work) override
  {
    QPointer<QObject> target;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Copied under the lock and checked outside it; the QPointer turns null once the object is
      // destroyed, so work is then dropped with false.
      target = target_;
    }
    if (!target)
      return false;
    // Automatic connection: inline on the target's thread, queued from any other.
    return QMetaObject::invokeMethod(target.data(), std::move(work), Qt::AutoConnection);
  }

private:
  std::mutex mutex_;
  QPointer<QObject> target_;
};

} // namespace

GlobalService &GlobalService::Instance()
{
  static GlobalServiceImpl service;
  return service;
}

} // namespace quintar::rc
