#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quintar {

// Same length and equal byte by byte after C tolower (bytes read as unsigned char).
bool iequals(const std::string &a, const std::string &b);
bool starts_with(const std::string &text, const std::string &prefix);
bool wstarts_with(const std::wstring &text, const std::wstring &prefix);
// Removes trailing, then leading white space (C isspace) in place.
void trim(std::string &text);
// Splits at every occurrence of delimiter; an empty delimiter gives the text whole.
std::vector<std::string> split(std::string text, std::string delimiter);
std::string regex_replace_all(std::string text, std::string pattern, std::string replacement);
// Keeps A-Z a-z 0-9 - . _ ~, every other byte becomes %XX (upper-case hex).
std::string url_encode(std::string text);
// count characters from 0-9a-z.
std::string random_string(size_t count);
// Narrow (system code page, UTF-8 here) to wide text and back; each result ends at its
// first NUL character.
std::wstring ansi_to_wide(std::string text);
std::string wide_to_ansi(std::wstring text);

} // namespace quintar
