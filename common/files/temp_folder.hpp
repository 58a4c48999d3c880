#pragma once
// Fresh work folders under the user's temporary folder.

#include <functional>
#include <string>
#include <string_view>

namespace quintar {

// The temporary folder, ending with a separator; false (out untouched) when there is none.
bool get_temp_path(std::wstring &out);

// Creates a new, empty folder TEMP/quintar[/subfolder]/<12 random digits and lower-case
// letters> and returns it in out. A name that is already taken is never touched; the next
// random name is tried (three in all). The folder stays; removing it is the caller's business.
bool create_temp_downdload_directory(std::string_view subfolder, std::wstring &out);

namespace detail {
// The same with the names drawn from next_name (tests).
bool create_temp_directory_named(std::string_view subfolder, std::wstring &out,
                                 const std::function<std::string()> &next_name);
} // namespace detail

} // namespace quintar
