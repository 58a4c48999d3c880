#pragma once
// Running processes, looked up through /proc.

#include <string>

namespace quintar::platform {

// True when a process of this user's view of /proc runs a program whose file name (the last
// part of its executable's path, or of its first argument when the executable cannot be read)
// equals image_name exactly, case included.
bool process_running(const std::string &image_name);

} // namespace quintar::platform
