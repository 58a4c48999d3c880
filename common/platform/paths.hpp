#pragma once
// Absolute paths and the current folder.

#include <filesystem>

namespace quintar::platform {

// The absolute form of path: a relative path is taken from the current folder; nothing is
// resolved or required to exist. Empty for an empty path or when the current folder cannot
// be read.
std::filesystem::path absolute_path(const std::filesystem::path &path);

// The process's current folder; throws std::filesystem::filesystem_error when it cannot be
// read (for example when it was removed).
std::filesystem::path current_directory();

} // namespace quintar::platform
