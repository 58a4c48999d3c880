#pragma once
// The log channel as plug-ins use it: the sink and log_printf (log_sink.hpp) with libobs's
// level names, and the module entry's set-up that makes OBS's log handler the sink.

#include "common/log/log_sink.hpp"

#include <util/base.h> // LOG_ERROR ... LOG_DEBUG

namespace quintar {

// Called once from a plug-in's obs_module_load: takes OBS's current log handler as the sink
// (a sink already stored stays) and searches the suite root folder from the plug-in's own
// library file. Logs "[<module_name>]init work directory failed" when there is none.
void common_module_load(const char *module_name);

} // namespace quintar
