#pragma once
// Profile files ("INI"): "[section]" lines followed by "key=value" lines. Section and key
// names match without regard to ASCII case; the first matching section and key win. Every
// byte-order mark at the start of a file is skipped, by the reader and the writer alike.

#include <filesystem>
#include <string>

namespace quintar::platform {

// The value of key in section of the file, with blanks around it removed and one pair of
// matching surrounding quotes ('...' or "...") taken off. A missing file, section or key gives
// default_value; a key that is present with an empty value gives "".
std::string read_profile_string(const std::filesystem::path &file, const std::string &section,
                                const std::string &key, const std::string &default_value);

// Sets key in section to value: replaces the key's first line when present, else adds the
// key at the end of the section, adding the section at the end of the file when missing. All
// other lines are kept as they were. The file is created when missing (its folder must exist)
// and replaced as a whole, so a reader never sees half a file. A value with blanks around it or
// in a pair of quotes is written in double quotes, so it reads back unchanged. False when it
// cannot be written, when the value holds a line break, or when a name would not read back:
// empty, with blanks around it or a line break, a section name with "]", a key with "=" or
// beginning with ";", "#" or "[". What reports success reads back as written.
bool write_profile_string(const std::filesystem::path &file, const std::string &section,
                          const std::string &key, const std::string &value);

} // namespace quintar::platform
