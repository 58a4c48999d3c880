/*
 * Keeps the process-wide log handler and its parameter in atomics and forwards each formatted call
 * to that handler as a va_list. Without a handler, every call returns at once.
 */
#include "common/log/log_sink.hpp"

#include <atomic>
#include <cstdarg>

namespace quintar {

namespace {
// Written once while the plug-in loads, read from every thread afterwards.
std::atomic<LogHandler> sink_handler{nullptr};
std::atomic<void *> sink_param{nullptr};
} // namespace

bool has_log_sink()
{
  return sink_handler.load(std::memory_order_acquire) != nullptr;
}

void set_log_sink(LogHandler handler, void *param)
{
  // The parameter is stored first and the handler last with release, so a reader that acquires a
  // non-null handler also sees this parameter.
  sink_param.store(param, std::memory_order_relaxed);
  sink_handler.store(handler, std::memory_order_release);
}

void log_sink_print(int level, const char *format, ...)
{
  LogHandler handler = sink_handler.load(std::memory_order_acquire);
  if (!handler)
    return;
  va_list args;
  va_start(args, format);
  handler(level, format, args, sink_param.load(std::memory_order_relaxed));
  va_end(args);
}

} // namespace quintar
