#pragma once
// The user's temporary folder.

#include <string>
#include <system_error>

namespace quintar::platform {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp; always ends with a
// separator. False (out untouched) when the folder name is longer than a path may be.
bool temp_directory(std::string &out);

// A name for this user's own entry in a folder every user shares: name + "-" + the user id.
std::string per_user_name(const std::string &name);

// Makes folder with mode 0700 when it is missing. An existing one must be a folder, not a link,
// owned by this user; its mode is narrowed to 0700. False otherwise, with the reason in ec.
bool make_private_directory(const std::string &folder, std::error_code &ec);

} // namespace quintar::platform
