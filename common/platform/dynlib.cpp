#include "common/platform/dynlib.hpp"

#include <dlfcn.h>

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
  handle_ = nullptr;
  if (rc != 0)
    remember_error();
  return rc;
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
