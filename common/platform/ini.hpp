#pragma once
// Profile files ("INI"): "[section]" lines followed by "key=value" lines. Section and key
// names match without regard to ASCII case; the first matching section and key win.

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
// and replaced as a whole, so a reader never sees half a file. False when it cannot be written
// or when a name or the value holds a line break (or the section name a "]").
bool write_profile_string(const std::filesystem::path &file, const std::string &section,
                          const std::string &key, const std::string &value);

} // namespace quintar::platform
