#include "common/platform/temp_dir.hpp"

#include <climits>
#include <cstdlib>

namespace quintar::platform {

bool temp_directory(std::string &out)
{
  const char *env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/')
    dir += '/';
  if (dir.size() >= PATH_MAX)
    return false;
  out = dir;
  return true;
}

} // namespace quintar::platform
