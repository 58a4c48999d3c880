#pragma once
// The log channel as plug-ins use it: the sink and log_printf (log_sink.hpp) with libobs's
// level names, and the module entry's set-up that makes OBS's log handler the sink.

#include "common/log/log_sink.hpp"

#include <obs-module.h>
#include <util/base.h> // LOG_ERROR ... LOG_DEBUG

namespace quintar {

// Takes OBS's current log handler as the sink (a sink already stored stays) and searches the
// suite root folder from the library file of module. Logs "[<module_name>]init work directory
// failed" when there is none.
void common_module_load_for(obs_module_t *module, const char *module_name);

// Called once from a plug-in's obs_module_load, for the plug-in itself. Inline: only a plug-in
// defines obs_current_module, so the library itself never refers to it (a program linking the
// library would not link otherwise).
inline void common_module_load(const char *module_name)
{
  common_module_load_for(obs_current_module(), module_name);
}

} // namespace quintar
