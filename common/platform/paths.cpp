/*
 * Thin wrappers over std::filesystem: absolute_path reports failure as an empty path, while
 * current_directory lets the exception through.
 */
#include "common/platform/paths.hpp"

#include <system_error>

namespace quintar::platform {

std::filesystem::path absolute_path(const std::filesystem::path &path)
{
  if (path.empty())
    return {};
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec)
    return {};
  return abs;
}

std::filesystem::path current_directory()
{
  return std::filesystem::current_path();
}

} // namespace quintar::platform
