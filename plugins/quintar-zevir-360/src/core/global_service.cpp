#include "global_service.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>

namespace quintar::wc {

namespace {

class GlobalServiceImpl final : public GlobalService {
public:
  void SetTarget(QObject *target) override { target_.store(target); }

  bool RunInUI(std::function<void()> work) override
  {
    QObject *target = target_.load();
    if (!target)
      return false;
    QMetaObject::invokeMethod(target, std::move(work), Qt::AutoConnection);
    return true;
  }

private:
  std::atomic<QObject *> target_{nullptr};
};

} // namespace

GlobalService &GlobalService::Instance()
{
  static GlobalServiceImpl service;
  return service;
}

} // namespace quintar::wc
