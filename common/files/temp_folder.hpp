#pragma once
// Fresh work folders under the user's temporary folder.

#include <functional>
#include <string>
#include <string_view>

namespace quintar {

// The temporary folder, ending with a separator; false (out untouched) when there is none.
bool get_temp_path(std::wstring &out);

// The suite's folder of this user in the temporary folder, TEMP/quintar-<user id>[/subfolder],
// made when missing (each level with mode 0700). An existing level must be a folder owned by
// this user, not a link; one open to others is closed to 0700. False, with an error logged, when
// a level is refused or cannot be made; every caller of the suite's temporary folders comes
// through here.
bool suite_temp_directory(std::string_view subfolder, std::wstring &out);

// Creates a new, empty folder (mode 0700) in suite_temp_directory(subfolder), named with 12
// random digits and lower-case letters, and returns it in out. A name that is already taken is never touched; the next
// random name is tried (three in all). The folder stays; removing it is the caller's business.
bool create_temp_downdload_directory(std::string_view subfolder, std::wstring &out);

namespace detail {
// The same with the names drawn from next_name (tests).
bool create_temp_directory_named(std::string_view subfolder, std::wstring &out,
                                 const std::function<std::string()> &next_name);
} // namespace detail

} // namespace quintar
