#pragma once
// The common library's diagnostic channel, without libobs: log_printf writes "[quintar] " and
// the formatted text to the process-wide log sink. A plug-in's sink is OBS's log handler (see
// common_module_load in logger.hpp); a program outside OBS installs its own. Until a sink is
// installed every line is dropped without being formatted.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace quintar {

// The levels and the handler's signature are libobs's (LOG_ERROR ... LOG_DEBUG, log_handler_t),
// so OBS's own handler can be the sink.
inline constexpr int kLogError = 100;
inline constexpr int kLogWarning = 200;
inline constexpr int kLogInfo = 300;
inline constexpr int kLogDebug = 400;
using LogHandler = void (*)(int level, const char *format, va_list args, void *param);

inline constexpr char kLogPrefix[] = "[quintar] ";

bool has_log_sink();
// Stores the handler and its parameter; nothing else.
void set_log_sink(LogHandler handler, void *param);
// Calls the stored handler with the arguments as a va_list; does nothing without one.
void log_sink_print(int level, const char *format, ...);

// Formats like printf and hands "[quintar] " + text to the sink through "%s", so a "%" in
// the arguments reaches the log as it is. A line that cannot be formatted is dropped.
// Pass text as narrow (UTF-8) strings through "%s".
template <typename... Args> void log_printf(int level, const char *format, Args... args)
{
  static_assert((std::is_scalar_v<Args> && ...), "log_printf takes numbers and C strings (use c_str())");
  if (!has_log_sink())
    return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n < 0)
    return;
  constexpr size_t prefix = sizeof(kLogPrefix) - 1;
  std::string text(prefix + static_cast<size_t>(n), '\0');
  std::memcpy(text.data(), kLogPrefix, prefix);
  if (std::snprintf(text.data() + prefix, static_cast<size_t>(n) + 1, format, args...) < 0)
    return;
#pragma GCC diagnostic pop
  log_sink_print(level, "%s", text.c_str());
}

} // namespace quintar
