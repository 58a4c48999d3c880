#pragma once
// PluginVersion.ini in the user's OBS configuration folder and the folders the update
// plug-in works in (all under base = the OBS configuration folder).

#include <filesystem>
#include <string>

namespace quintar::pu {

inline constexpr char kVersionIniName[] = "PluginVersion.ini";
inline constexpr char kSectionPlugin[] = "OBS_PLUGIN";
inline constexpr char kSectionDist[] = "DIST";
inline constexpr char kKeyVersion[] = "version";
inline constexpr char kKeyUpdateUrlX64[] = "UpdateUrlx64";
inline constexpr char kKeyUpdateUrl[] = "UpdateUrl";
inline constexpr char kDefaultDistVersion[] = "2.4.5";
inline constexpr char kDefaultCastkitVersion[] = "2.3.0";
inline constexpr char kUpdaterProgram[] = "ZedUzuvav.exe";

// Selectors of ReadVersionConfig / WriteVersionConfig.
inline constexpr int kVersionDist = 0;
inline constexpr int kVersionCastkit = 1;

// Path helpers: false (and an empty path) on failure.
bool get_plugin_config_path(std::filesystem::path &out);
bool get_plugin_version_ini_path(std::filesystem::path &out);
bool get_common_obs_config_path(std::filesystem::path &out);
// base/PluginsUpdate, created when missing; empty on any failure.
std::filesystem::path get_plugins_update_path();
// base/QuintarUpdate/ZedUzuvav.exe (whether it exists is not checked).
bool GetUpdateProcess(std::filesystem::path &out);

// A value of the user's PluginVersion.ini (at most 259 characters), or empty.
std::string ReadInitFile(const std::string &section, const std::string &key);
std::string ReadVersionConfig(int selector);
void WriteVersionConfig(const std::string &value, int selector);

// Copies the suite version of the video-feedback plug-in's PluginVersion.ini (machine-wide
// folder) into the user's file when the two differ.
void sync_plugin_version();

// Reads a profile value the way the profile functions do: at most 259 characters.
std::string read_profile_value(const std::filesystem::path &file, const std::string &section,
                               const std::string &key, const std::string &default_value);

} // namespace quintar::pu
