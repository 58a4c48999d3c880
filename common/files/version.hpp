#pragma once

#include <cstdint>
#include <string>

namespace quintar {

// "a.b.c" (read up to the first NUL; further parts ignored) as
// (((a << 8) | b) & 0xFFFF) << 16 | c, each part read like C atoi; 0 for fewer than three
// parts. So 1.2.3 is 0x01020003 and versions compare with < and >=.
uint32_t version_to_int(const std::string &version);

} // namespace quintar
