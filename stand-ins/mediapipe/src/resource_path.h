// Where the framework finds the data files a graph names.
#pragma once

#include <string>

namespace mediapipe::internal {

// An absolute path as it is. A relative one is looked up from the current directory first (as
// model files are) and then beside the library or program that holds the framework, so data
// installed next to that library is found whatever the host's current directory is. When
// neither exists, the path relative to the current directory is returned.
std::string ResolveResourcePath(const std::string &path);

} // namespace mediapipe::internal
