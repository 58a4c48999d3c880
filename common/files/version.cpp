/*
 * Packs a dotted three-part version string into one integer by splitting on dots and reading each
 * part as a decimal number.
 */
#include "common/files/version.hpp"

#include "common/util/string_utils.hpp"

#include <cstdlib>

namespace quintar {

uint32_t version_to_int(const std::string &version)
{
  auto parts = split(std::string(version.c_str()), ".");
  if (parts.size() < 3)
    return 0;
  auto number = [](const std::string &text) {
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
  };
  uint32_t a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  // Example: 2.10.7 gives (2 << 8) | 10 = 0x020A in the top half and 7 below, so 0x020A0007.
  return ((((a << 8) | b) & 0xFFFFu) << 16) | c;
}

} // namespace quintar
