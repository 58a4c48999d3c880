#pragma once
// Folders the suite's programs keep or find their files in.

#include <filesystem>

namespace quintar::platform {

// The user's roaming application-data folder, the one OBS keeps its "obs-studio" folder in:
// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config. Empty when neither can be
// worked out.
std::filesystem::path roaming_app_data_folder();

// The path of the running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path self_executable_path();

// The folder of the running program's own file; empty when it cannot be read.
std::filesystem::path program_folder();

} // namespace quintar::platform
