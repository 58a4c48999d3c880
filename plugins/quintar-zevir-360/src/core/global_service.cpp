#include "global_service.hpp"

#include "common/qt/ui_invoker.hpp"

namespace quintar::wc {

namespace {

class GlobalServiceImpl final : public GlobalService {
public:
  void SetTarget(QObject *target) override { invoker_.set_target(target); }
  bool RunInUI(std::function<void()> work) override { return invoker_.run_in_ui(std::move(work)); }

private:
  quintar::qt::UiInvoker invoker_;
};

} // namespace

GlobalService &GlobalService::Instance()
{
  static GlobalServiceImpl service;
  return service;
}

} // namespace quintar::wc
