#pragma once
// The user's temporary folder.

#include <string>

namespace quintar::platform {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp; always ends with a
// separator. False (out untouched) when the folder name is longer than a path may be.
bool temp_directory(std::string &out);

} // namespace quintar::platform
