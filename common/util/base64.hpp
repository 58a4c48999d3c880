#pragma once

#include <string>

namespace quintar {

// Standard RFC 4648 alphabet with "=" padding, no line breaks.
std::string base64_encode(const unsigned char *bytes, unsigned int length);
// Decodes from the start up to the first "=" or the first character outside the alphabet;
// a final group of 2 or 3 characters still gives its 1 or 2 bytes. Never reports an error.
std::string base64_decode(const std::string &text);

} // namespace quintar
