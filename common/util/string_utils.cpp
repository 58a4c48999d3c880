/*
 * Small text helpers used across the suite: case-insensitive comparison, prefix tests, trimming,
 * splitting, regex replacement, hex and URL encoding, random identifiers, and conversion between
 * narrow and wide text. The byte-level helpers read each char as unsigned char, so bytes of 0x80
 * and above count as values 128 to 255 rather than negative numbers. The narrow and wide
 * conversions and the UTF-8 check all go through platform::narrow_to_wide or
 * platform::wide_to_narrow.
 */
#include "common/util/string_utils.hpp"

#include "common/platform/text.hpp"

#include <cctype>
#include <random>
#include <regex>

namespace quintar {

namespace {

int lower(char c)
{
  // The cast matters because passing a negative char other than EOF to the C character functions
  // is undefined behaviour.
  return std::tolower(static_cast<unsigned char>(c));
}

bool space(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool iequals(const std::string &a, const std::string &b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

bool starts_with(const std::string &text, const std::string &prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool wstarts_with(const std::wstring &text, const std::wstring &prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

void trim(std::string &text)
{
  size_t end = text.size();
  // The trailing run is cut first, so the front erase shifts fewer bytes; a string of only spaces
  // is already empty before the second loop.
  while (end > 0 && space(text[end - 1]))
    --end;
  text.erase(end);
  size_t begin = 0;
  while (begin < text.size() && space(text[begin]))
    ++begin;
  text.erase(0, begin);
}

std::vector<std::string> split(std::string text, std::string delimiter)
{
  std::vector<std::string> parts;
  // With an empty delimiter, find would match at every position and the loop would never advance.
  if (delimiter.empty()) {
    parts.push_back(std::move(text));
    return parts;
  }
  size_t pos = 0;
  // Each match closes one part, and the text after the last match becomes the final part: "a,,b"
  // split at "," gives "a", "", "b"; "a," gives "a", ""; an empty text gives one empty part.
  for (;;) {
    const size_t found = text.find(delimiter, pos);
    if (found == std::string::npos) {
      parts.push_back(text.substr(pos));
      return parts;
    }
    parts.push_back(text.substr(pos, found - pos));
    pos = found + delimiter.size();
  }
}

std::string regex_replace_all(std::string text, std::string pattern, std::string replacement)
{
  // The pattern is compiled on every call, and an invalid pattern throws std::regex_error.
  return std::regex_replace(text, std::regex(pattern, std::regex::ECMAScript), replacement);
}

std::string hex_lower(const void *data, size_t size)
{
  static const char hex[] = "0123456789abcdef";
  const auto *bytes = static_cast<const unsigned char *>(data);
  std::string out;
  // The output is exactly two characters per input byte.
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string url_encode(std::string text)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the worst case, when every byte is escaped.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // A space (0x20) becomes "%20", and the byte 0xC3 becomes "%C3".
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::string random_string(size_t count)
{
  std::random_device device;
  // A new engine is seeded from random_device on each call.
  std::mt19937 engine(device());
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Values 0 to 9 map to digits and 10 to 35 map to letters: 10 gives 'a' and 35 gives 'z'.
    const auto v = static_cast<uint32_t>(engine()) % 36;
    out.push_back(v < 10 ? static_cast<char>('0' + v) : static_cast<char>('a' + (v - 10)));
  }
  return out;
}

std::wstring ansi_to_wide(std::string text)
{
  std::wstring wide = platform::narrow_to_wide(text);
  // The text stops at the first NUL, so any embedded zero and everything after it is dropped.
  const size_t nul = wide.find(L'\0');
  if (nul != std::wstring::npos)
    wide.erase(nul);
  return wide;
}

std::string wide_to_ansi(std::wstring text)
{
  std::string narrow = platform::wide_to_narrow(text);
  const size_t nul = narrow.find('\0');
  if (nul != std::string::npos)
    narrow.erase(nul);
  return narrow;
}

bool is_utf8(std::string_view text)
{
  // The lossless conversion turns each byte outside a valid sequence into U+DC80 to U+DCFF,
  // which no valid sequence yields.
  for (wchar_t c : platform::narrow_to_wide(text))
    if (c >= 0xDC80 && c <= 0xDCFF)
      return false;
  return true;
}

} // namespace quintar
