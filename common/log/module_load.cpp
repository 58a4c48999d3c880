// common_module_load lives apart from the sink so that programs which only log do not pull
// in the module entry points of libobs.
#include "common/files/root_folder.hpp"
#include "common/log/logger.hpp"
#include "common/util/string_utils.hpp"

#include <obs-module.h>

#include <type_traits>

namespace quintar {

static_assert(std::is_same_v<LogHandler, log_handler_t>);
static_assert(kLogError == LOG_ERROR && kLogWarning == LOG_WARNING && kLogInfo == LOG_INFO &&
              kLogDebug == LOG_DEBUG);

void common_module_load_for(obs_module_t *module, const char *module_name)
{
  if (!has_log_sink()) {
    log_handler_t handler = nullptr;
    void *param = nullptr;
    base_get_log_handler(&handler, &param);
    set_log_sink(handler, param);
  }
  const char *path = module ? obs_get_module_binary_path(module) : nullptr;
  if (!path)
    return;
  if (!InitCastDeckRootDirectory(ansi_to_wide(path)))
    log_printf(LOG_ERROR, "[%s]init work directory failed", module_name ? module_name : "");
}

} // namespace quintar
