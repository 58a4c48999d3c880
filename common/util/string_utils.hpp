#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quintar {

// A-Z to a-z; every other byte as it is (no locale).
constexpr char ascii_lower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
// Same length and equal byte by byte after ascii_lower: names of INI sections and keys, JSON keys.
constexpr bool ascii_iequals(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i]))
      return false;
  }
  return true;
}
// '/' or '\\' (paths the suite's files name are written with either).
template <class Char> constexpr bool is_path_separator(Char c)
{
  return c == Char('/') || c == Char('\\');
}

// Same length and equal byte by byte after C tolower (bytes read as unsigned char).
bool iequals(const std::string &a, const std::string &b);
bool starts_with(const std::string &text, const std::string &prefix);
bool wstarts_with(const std::wstring &text, const std::wstring &prefix);
// Removes trailing, then leading white space (C isspace) in place.
void trim(std::string &text);
// Splits at every occurrence of delimiter; an empty delimiter gives the text whole.
std::vector<std::string> split(std::string text, std::string delimiter);
std::string regex_replace_all(std::string text, std::string pattern, std::string replacement);
// Two lower-case hexadecimal digits per byte, high nibble first ("00ff10" for 0x00 0xff 0x10).
std::string hex_lower(const void *data, size_t size);
// Keeps A-Z a-z 0-9 - . _ ~, every other byte becomes %XX (upper-case hex).
std::string url_encode(std::string text);
// count characters from 0-9a-z.
std::string random_string(size_t count);
// Narrow (system code page, UTF-8 here) to wide text and back; each result ends at its
// first NUL character.
std::wstring ansi_to_wide(std::string text);
std::string wide_to_ansi(std::wstring text);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text);

} // namespace quintar
