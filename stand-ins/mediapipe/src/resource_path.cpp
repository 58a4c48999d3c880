/*
 * Finds the binary that holds this code by asking dladdr about this function's own address, then
 * looks in that binary's folder for a relative path.
 */
#include "resource_path.h"

#include <dlfcn.h>
#include <filesystem>

namespace mediapipe::internal {

std::string ResolveResourcePath(const std::string &path)
{
  namespace fs = std::filesystem;
  const fs::path p(path);
  // The error_code overloads make a failing check count as not found instead of throwing.
  std::error_code ec;
  if (p.is_absolute() || fs::exists(p, ec))
    return path;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&ResolveResourcePath), &info) != 0 && info.dli_fname != nullptr) {
    const fs::path beside = fs::path(info.dli_fname).parent_path() / p;
    if (fs::exists(beside, ec))
      return beside.string();
  }
  return path;
}

} // namespace mediapipe::internal
