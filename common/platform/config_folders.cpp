/*
 * Finds OBS's per-user configuration folder through libobs, and the suite's machine-wide data
 * folder from an absolute environment value or /var/lib.
 */
#include "common/platform/config_folders.hpp"

#include <util/platform.h>

#include <cstdlib>
#include <system_error>

namespace quintar::platform {

std::filesystem::path obs_config_folder()
{
  char buffer[512];
  if (os_get_config_path(buffer, sizeof(buffer), "obs-studio") <= 0)
    return {};
  return std::filesystem::path(buffer);
}

std::filesystem::path common_data_folder()
{
  const char *dir = std::getenv("QUINTAR_PROGRAM_DATA");
  if (dir && dir[0] == '/')
    return dir;
  return "/var/lib";
}

} // namespace quintar::platform
