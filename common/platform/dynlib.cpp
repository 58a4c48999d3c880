/*
 * Wraps dlopen, dlsym and dlclose in a handle class that keeps each failure's dlerror text in a
 * per-thread string. On top of it: finding the folder of the binary that holds an address, opening
 * libraries only from that folder, resolving one symbol while its library stays loaded, and
 * pinning a library with RTLD_NODELETE.
 */
#include "common/platform/dynlib.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace quintar::platform {

namespace {
thread_local std::string g_last_error;

void remember_error()
{
  const char *e = dlerror();
  g_last_error = e ? e : "unknown error";
}
} // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string &name)
{
  if (name.empty()) {
    g_last_error = "empty library name";
    return nullptr;
  }
  void *h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    remember_error();
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h));
}

std::string DynamicLibrary::last_error()
{
  return g_last_error;
}

DynamicLibrary::~DynamicLibrary()
{
  close();
}

void *DynamicLibrary::symbol(const char *name) const
{
  if (!handle_ || !name)
    return nullptr;
  // Clears any earlier error so that a failed lookup reports its own text; a null result with no
  // text becomes "unknown error".
  dlerror();
  void *p = dlsym(handle_, name);
  if (!p)
    remember_error();
  return p;
}

int DynamicLibrary::close()
{
  if (!handle_)
    return 0;
  int rc = dlclose(handle_);
  // Cleared even when dlclose fails, so the destructor never closes the handle twice.
  handle_ = nullptr;
  if (rc != 0)
    remember_error();
  return rc;
}

std::string loaded_binary_folder(const void *address)
{
  Dl_info info{};
  link_map *map = nullptr;
  // RTLD_DL_LINKMAP makes dladdr1 return the link_map entry, whose l_name is the path the loader
  // used.
  if (!address || dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 || !map)
    return {};
  std::string file = map->l_name ? map->l_name : "";
  // The program itself has no name in the list of loaded objects (dladdr would give argv[0]).
  if (file.empty()) {
    char self[4096];
    // readlink writes no terminating NUL, so the count n bounds the string.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
      return {};
    file.assign(self, static_cast<size_t>(n));
  }
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos)
    return {};
  // Example: "/opt/app/lib/x.so" gives "/opt/app/lib", and "/prog" gives "/".
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::unique_ptr<DynamicLibrary> open_beside(const void *address, const std::string &file_name,
                                            std::string *error)
{
  const std::string folder = loaded_binary_folder(address);
  // A name with a '/' is rejected, so the library can come only from that folder.
  if (folder.empty() || file_name.empty() || file_name.find('/') != std::string::npos) {
    if (error)
      *error = file_name + ": the folder of the binary that opens it is unknown";
    return nullptr;
  }
  const std::string path = folder == "/" ? "/" + file_name : folder + "/" + file_name;
  auto lib = DynamicLibrary::open(path);
  if (!lib && error) {
    // dlerror names the path it tried in front of the reason.
    const std::string reason = DynamicLibrary::last_error();
    *error = reason.rfind(path, 0) == 0 ? reason : path + ": " + reason;
  }
  return lib;
}

void *symbol_beside(const void *address, const std::string &file_name, const char *symbol, std::string *error)
{
  auto lib = open_beside(address, file_name, error);
  if (!lib)
    return nullptr;
  void *found = symbol ? lib->symbol(symbol) : nullptr;
  if (!found) {
    if (error)
      *error = loaded_binary_folder(address) + "/" + file_name + ": no " + (symbol ? symbol : "symbol");
    return nullptr;
  }
  // The handle is let go only once the symbol is found; on failure lib's destructor closes the
  // library.
  lib->leave_loaded();
  return found;
}

bool keep_library_loaded(const void *address)
{
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) {
    g_last_error = "no library holds the address";
    return false;
  }
  // A reference that is never dropped, on a library that is never unmapped.
  void *h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (!h) {
    remember_error();
    return false;
  }
  return true;
}

} // namespace quintar::platform
