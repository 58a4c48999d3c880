/*
 * Encodes bytes as base64 and decodes base64 text back, using alphabet() to encode and value_of to
 * decode. Encoding maps each 3-byte group to 4 characters and pads the tail with "="; decoding
 * packs 4 six-bit values into 3 bytes and stops at the first character value_of rejects.
 */
#include "common/util/base64.hpp"

namespace quintar {

namespace {

const std::string &alphabet()
{
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "abcdefghijklmnopqrstuvwxyz"
                                   "0123456789+/";
  return chars;
}

// The value of a base64 character, or -1 for "=" and anything outside the alphabet.
int value_of(unsigned char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

} // namespace

std::string base64_encode(const unsigned char *bytes, unsigned int length)
{
  const std::string &chars = alphabet();
  std::string out;
  // Output length is ceil(length / 3) * 4; for example 4 bytes give 8 characters.
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  unsigned int i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned char b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out.push_back(chars[b0 >> 2]);
    out.push_back(chars[((b0 & 0x03) << 4) | (b1 >> 4)]);
    out.push_back(chars[((b1 & 0x0F) << 2) | (b2 >> 6)]);
    out.push_back(chars[b2 & 0x3F]);
  }
  const unsigned int rest = length - i;
  if (rest > 0) {
    const unsigned char b0 = bytes[i];
    // With one leftover byte, b1 is 0, so the second character keeps only b0's low 2 bits: "M"
    // (0x4D) encodes as "TQ==".
    const unsigned char b1 = rest > 1 ? bytes[i + 1] : 0;
    out.push_back(chars[b0 >> 2]);
    out.push_back(chars[((b0 & 0x03) << 4) | (b1 >> 4)]);
    out.push_back(rest > 1 ? chars[(b1 & 0x0F) << 2] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_decode(const std::string &text)
{
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int group[4];
  int n = 0;
  for (char ch : text) {
    const int v = value_of(static_cast<unsigned char>(ch));
    if (v < 0)
      break;
    group[n++] = v;
    if (n == 4) {
      out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      out.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
      out.push_back(static_cast<char>(((group[2] & 0x03) << 6) | group[3]));
      n = 0;
    }
  }
  // A trailing group of 2 values gives 1 byte and 3 give 2; a single leftover value holds only 6
  // bits and is dropped.
  if (n >= 2)
    out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
  if (n >= 3)
    out.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
  return out;
}

} // namespace quintar
