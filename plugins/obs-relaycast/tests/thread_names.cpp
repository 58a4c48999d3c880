// Defined in the test executable, this pthread_setname_np is the one libobs's os_set_thread_name
// calls; it forwards to the next definition (the C library's, or a sanitizer's interceptor).
#include "thread_names.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

using SetNameFn = int (*)(pthread_t, const char *);
std::atomic<bool> g_rename{false};

} // namespace

namespace rc_test {

void rename_threads(bool on)
{
  g_rename = on;
}

} // namespace rc_test

extern "C" int pthread_setname_np(pthread_t thread, const char *name)
{
  static const auto next = reinterpret_cast<SetNameFn>(::dlsym(RTLD_NEXT, "pthread_setname_np"));
  if (!next)
    return 0;
  return next(thread, g_rename ? rc_test::kRenamedThread : name);
}
