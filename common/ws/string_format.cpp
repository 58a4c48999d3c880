/*
 * Formats printf-style arguments by measuring the output length first and then writing into a
 * string of that length.
 */
#include "common/ws/string_format.hpp"

#include <cstdarg>
#include <cstdio>

namespace quintar {

std::string string_format(const char *format, ...)
{
  if (!format)
    return {};
  va_list args;
  va_start(args, format);
  va_list measure;
  // The measuring vsnprintf consumes its va_list, so a copy is measured and the original is kept
  // for the write.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) {
    va_end(args);
    return {};
  }
  // One extra byte holds the terminator and is later trimmed. For example, "%d" with 42 gives n of
  // 2, a 3-byte buffer, and then length 2.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  const int written = std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  if (written < 0)
    return {};
  text.resize(static_cast<size_t>(n));
  return text;
}

} // namespace quintar
