/*
 * Supplies the GlobalService singleton as a function-local static UiServiceOver implementation,
 * made on first use.
 */
#include "global_service.hpp"

#include "common/qt/ui_invoker.hpp"

namespace quintar::wc {

namespace {

class GlobalServiceImpl final : public qt::UiServiceOver<GlobalService> {};

} // namespace

GlobalService &GlobalService::Instance()
{
  static GlobalServiceImpl service;
  return service;
}

} // namespace quintar::wc
