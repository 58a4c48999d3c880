// Defined in the test executable, this signal_handler_signal is the one libobs and its modules
// call (through their PLT); it forwards to libobs's own unless the signal is withheld.
#include "withheld_signals.hpp"

#include <callback/signal.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

using SignalFn = void (*)(signal_handler_t *, const char *, calldata_t *);
std::atomic<const char *> g_withheld{nullptr};
std::atomic<int> g_count{0};

} // namespace

namespace rc_test {

WithheldSignal::WithheldSignal(const char *name)
{
  g_withheld = name;
}

WithheldSignal::~WithheldSignal()
{
  g_withheld = nullptr;
}

int withheld_count()
{
  return g_count;
}

} // namespace rc_test

extern "C" void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params)
{
  static const auto next = reinterpret_cast<SignalFn>(::dlsym(RTLD_NEXT, "signal_handler_signal"));
  const char *withheld = g_withheld;
  // Only outputs' signals carry "output".
  if (withheld && signal && std::strcmp(signal, withheld) == 0 && params &&
      calldata_ptr(params, "output")) {
    ++g_count;
    return;
  }
  if (next)
    next(handler, signal, params);
}
