#include "network.hpp"

#include "common/platform/dynlib.hpp"
#include "openvino/openvino.hpp"

#include <mutex>

namespace ov::detail {

const NetworkApi &network_api()
{
  static std::mutex mutex;
  static const NetworkApi *table = nullptr;
  static std::string failure;
  std::lock_guard lock(mutex);
  if (table)
    return *table;
  // Looked for once, beside the binary that holds this code (a plug-in's folder) and nowhere
  // else; a later model is refused with the same reason.
  if (failure.empty()) {
    std::string error;
    auto module = quintar::platform::open_beside(reinterpret_cast<const void *>(&network_api),
                                                 kNetworkModuleFile, &error);
    using TableFn = const NetworkApi *(*)();
    auto get = module ? module->function<TableFn>(kNetworkModuleSymbol) : nullptr;
    if (get && (table = get()) != nullptr) {
      // Kept open for the rest of the process: its networks live in it.
      module->leave_loaded();
      return *table;
    }
    failure = module ? std::string(kNetworkModuleFile) + " beside the plug-in has no " + kNetworkModuleSymbol
                     : error;
  }
  throw Exception("Unable to open the inference module " + std::string(kNetworkModuleFile) + ": " + failure);
}

} // namespace ov::detail
