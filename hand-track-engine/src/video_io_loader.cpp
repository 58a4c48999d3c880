#include "video_io.h"

#include <dlfcn.h>

#include <mutex>

namespace GoogleMediapipeHandTrackingDetect {

const VideoIo *video_io(std::string *error)
{
  static std::mutex mutex;
  static const VideoIo *table = nullptr;
  std::lock_guard lock(mutex);
  if (table)
    return table;
  // Beside the library that holds this code.
  Dl_info info{};
  std::string path = kVideoIoLibrary;
  if (dladdr(reinterpret_cast<const void *>(&video_io), &info) != 0 && info.dli_fname) {
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos)
      path = self.substr(0, slash + 1) + kVideoIoLibrary;
  }
  // Kept open for the rest of the process: its table is handed out.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *text = dlerror();
    if (error)
      *error = text ? text : path + ": cannot be opened";
    return nullptr;
  }
  using TableFn = const VideoIo *(*)();
  auto get = reinterpret_cast<TableFn>(dlsym(handle, kVideoIoSymbol));
  table = get ? get() : nullptr;
  if (!table) {
    if (error)
      *error = path + ": no " + kVideoIoSymbol;
    dlclose(handle);
  }
  return table;
}

} // namespace GoogleMediapipeHandTrackingDetect
