#include "network.hpp"

#include "common/platform/dynlib.hpp"
#include "openvino/openvino.hpp"

#include <mutex>

namespace ov::detail {

const NetworkApi &network_api()
{
  static std::mutex mutex;
  static const NetworkApi *table = nullptr;
  static bool tried = false;
  static std::string failure;
  std::lock_guard lock(mutex);
  if (table)
    return *table;
  // Looked for once, beside the binary that holds this code (a plug-in's folder) and nowhere
  // else; a later model is refused with the same reason.
  if (!tried) {
    tried = true;
    using TableFn = const NetworkApi *(*)();
    // Kept open for the rest of the process: its networks live in it.
    auto get = reinterpret_cast<TableFn>(quintar::platform::symbol_beside(
        reinterpret_cast<const void *>(&network_api), kNetworkModuleFile, kNetworkModuleSymbol, &failure));
    if (get && (table = get()) != nullptr)
      return *table;
    if (get)
      failure = std::string(kNetworkModuleSymbol) + " gave no table";
  }
  throw Exception("Unable to open the inference module " + std::string(kNetworkModuleFile) + ": " + failure);
}

} // namespace ov::detail
