#include "network.hpp"

#include "openvino/openvino.hpp"

#include <dlfcn.h>

#include <mutex>

namespace ov::detail {
namespace {

// The module beside the binary that holds this code (a plug-in's folder), else in the build.
std::vector<std::string> candidates()
{
  std::vector<std::string> paths;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&network_api), &info) != 0 && info.dli_fname) {
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos)
      paths.push_back(self.substr(0, slash + 1) + kNetworkModuleFile);
  }
#ifdef CASTKIT_OPENVINO_NETWORK_MODULE
  paths.push_back(CASTKIT_OPENVINO_NETWORK_MODULE);
#endif
  return paths;
}

} // namespace

const NetworkApi &network_api()
{
  static std::mutex mutex;
  static const NetworkApi *table = nullptr;
  std::lock_guard lock(mutex);
  if (table)
    return *table;
  std::string errors;
  for (const std::string &path : candidates()) {
    // Kept open for the rest of the process: its networks live in it.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char *text = dlerror();
      errors += std::string(errors.empty() ? "" : "; ") + (text ? text : path);
      continue;
    }
    using TableFn = const NetworkApi *(*)();
    auto get = reinterpret_cast<TableFn>(dlsym(handle, kNetworkModuleSymbol));
    if (get && (table = get()) != nullptr)
      return *table;
    errors += std::string(errors.empty() ? "" : "; ") + path + ": no " + kNetworkModuleSymbol;
    dlclose(handle);
  }
  throw Exception("Unable to open the inference module " + std::string(kNetworkModuleFile) + ": " + errors);
}

} // namespace ov::detail
