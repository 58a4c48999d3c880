// A minimal plug-in for the tests: it calls common_module_load like every plug-in of the
// suite and exports a few functions through which the test reaches its copy of the library.
#include "common/files/root_folder.hpp"
#include "common/log/logger.hpp"
#include "common/util/string_utils.hpp"

#include <obs-module.h>

#include <string>

OBS_DECLARE_MODULE()

extern "C" {

bool obs_module_load(void)
{
  quintar::common_module_load("probe");
  return true;
}

MODULE_EXPORT const char *probe_root(void)
{
  static std::string root;
  root = quintar::wide_to_ansi(quintar::GetCastDeckRootDirectory());
  return root.c_str();
}

MODULE_EXPORT void probe_log(const char *text)
{
  quintar::log_printf(LOG_INFO, "%s", text);
}

MODULE_EXPORT void probe_module_load_again(void)
{
  quintar::common_module_load("probe");
}
}
