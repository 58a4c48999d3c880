#pragma once
// Sends the common library's log lines (log_printf) to the test host's captured log, as
// common_module_load does in a plug-in, and starts the capture afresh.

#include "castkit/testing/obs_host.hpp"
#include "common/log/logger.hpp"

#include <util/base.h>

namespace ws_test {

inline castkit::testing::ObsHost &capture_library_log()
{
  log_handler_t handler = nullptr;
  void *param = nullptr;
  base_get_log_handler(&handler, &param);
  quintar::set_log_sink(handler, param);
  auto &host = castkit::testing::ObsHost::instance();
  host.clear_log();
  return host;
}

} // namespace ws_test
