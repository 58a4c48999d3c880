/*
 * Finds per-user and per-program folders: the config folder from $XDG_CONFIG_HOME, then $HOME,
 * then the real user's password entry, and the program's own file from the /proc/self/exe link;
 * each returns an empty path on failure.
 */
#include "common/platform/known_folders.hpp"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace quintar::platform {

std::filesystem::path roaming_app_data_folder()
{
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over, falling back to HOME.
  if (xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char *home = std::getenv("HOME");
  if (!home || home[0] == '\0') {
    const passwd *pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] == '\0')
    return {};
  return std::filesystem::path(home) / ".config";
}

std::filesystem::path self_executable_path()
{
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

std::filesystem::path program_folder()
{
  return self_executable_path().parent_path();
}

} // namespace quintar::platform
