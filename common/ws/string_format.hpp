#pragma once
// printf into a new std::string.

#include <string>

namespace quintar {

// Measures with a null-buffer snprintf and formats into a string of that length; "" when the
// format cannot be applied (snprintf reports an encoding error).
std::string string_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace quintar
