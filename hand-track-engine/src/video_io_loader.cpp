#include "video_io.h"

#include "common/platform/dynlib.hpp"

#include <mutex>

namespace GoogleMediapipeHandTrackingDetect {

const VideoIo *video_io(std::string *error)
{
  static std::mutex mutex;
  static const VideoIo *table = nullptr;
  std::lock_guard lock(mutex);
  if (table)
    return table;
  // Beside the library that holds this code and nowhere else; kept open for the rest of the
  // process: its table is handed out.
  std::string reason;
  auto library =
      quintar::platform::open_beside(reinterpret_cast<const void *>(&video_io), kVideoIoLibrary, &reason);
  if (!library) {
    if (error)
      *error = reason;
    return nullptr;
  }
  using TableFn = const VideoIo *(*)();
  auto get = library->function<TableFn>(kVideoIoSymbol);
  table = get ? get() : nullptr;
  if (table)
    library->leave_loaded();
  else if (error)
    *error = std::string(kVideoIoLibrary) + " beside the engine has no " + kVideoIoSymbol;
  return table;
}

} // namespace GoogleMediapipeHandTrackingDetect
