#pragma once
// The common library's diagnostic channel: log_printf writes "[quintar] " and the formatted
// text to the process-wide log sink, which common_module_load takes from OBS. Until a sink
// is installed every line is dropped without being formatted.

#include <util/base.h> // log_handler_t, LOG_ERROR ... LOG_DEBUG

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace quintar {

inline constexpr char kLogPrefix[] = "[quintar] ";

bool has_log_sink();
// Stores the handler and its parameter; nothing else.
void set_log_sink(log_handler_t handler, void *param);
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

// Called once from a plug-in's obs_module_load: takes OBS's current log handler as the sink
// (a sink already stored stays) and searches the suite root folder from the plug-in's own
// library file. Logs "[<module_name>]init work directory failed" when there is none.
void common_module_load(const char *module_name);

} // namespace quintar
