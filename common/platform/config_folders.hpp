#pragma once
// The configuration folders of OBS and of the suite.

#include <filesystem>

namespace quintar::platform {

// The user's OBS configuration folder, as libobs names it (os_get_config_path of
// "obs-studio": $XDG_CONFIG_HOME/obs-studio or ~/.config/obs-studio). Empty on failure.
std::filesystem::path obs_config_folder();

// The machine-wide application-data folder that other installers of the suite write into:
// $QUINTAR_PROGRAM_DATA when set to an absolute path, else /var/lib.
std::filesystem::path common_data_folder();

} // namespace quintar::platform
