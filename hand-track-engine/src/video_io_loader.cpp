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
  using TableFn = const VideoIo *(*)();
  auto get = reinterpret_cast<TableFn>(quintar::platform::symbol_beside(
      reinterpret_cast<const void *>(&video_io), kVideoIoLibrary, kVideoIoSymbol, error));
  table = get ? get() : nullptr;
  if (get && !table && error)
    *error = std::string(kVideoIoSymbol) + " gave no table";
  return table;
}

} // namespace GoogleMediapipeHandTrackingDetect
