#pragma once
// The name the operating system keeps for the calling thread (SetThreadDescription on Windows,
// the thread's comm here, where it is cut to 15 bytes).

#include <string>

namespace quintar::platform {

// Empty when the thread has no name or it cannot be read.
std::string current_thread_name();

} // namespace quintar::platform
