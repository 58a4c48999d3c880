/*
 * Reads and writes PluginVersion.ini in the user's OBS configuration folder and builds the paths
 * the update plug-in works in. Every path helper starts from obs_config_folder() and fails with
 * false or an empty path when that folder is empty. ReadVersionConfig and WriteVersionConfig map a
 * selector to the DIST or OBS_PLUGIN section, and read_profile_value caps each value it reads.
 * sync_plugin_version copies the suite version from the machine-wide feedback plug-in's file into
 * the user's file.
 */
#include "plugin_version.hpp"

#include "common/platform/config_folders.hpp"
#include "common/platform/ini.hpp"
#include "common/util/string_utils.hpp"

#include <obs.h>

#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar::pu {

namespace {
// A longer value is cut to its first 259 characters; for example, a 300-character URL keeps only
// 259 of them.
constexpr size_t kProfileValueMax = 259;
constexpr char kPluginsUpdate[] = "PluginsUpdate";
constexpr char kUpdaterFolder[] = "QuintarUpdate";
constexpr char kFeedbackFolder[] = "quintar-video-freedback";
} // namespace

std::string read_profile_value(const fs::path &file, const std::string &section, const std::string &key,
                               const std::string &default_value)
{
  std::string value = platform::read_profile_string(file, section, key, default_value);
  if (value.size() > kProfileValueMax)
    value.resize(kProfileValueMax);
  return value;
}

bool get_plugin_config_path(fs::path &out)
{
  out = platform::obs_config_folder();
  return !out.empty();
}

bool get_plugin_version_ini_path(fs::path &out)
{
  if (!get_plugin_config_path(out))
    return false;
  out /= kVersionIniName;
  return true;
}

bool get_common_obs_config_path(fs::path &out)
{
  out = platform::common_data_folder();
  if (out.empty())
    return false;
  out /= "obs-studio";
  return true;
}

fs::path get_plugins_update_path()
{
  fs::path base;
  if (!get_plugin_config_path(base)) {
    blog(LOG_ERROR, "[Quintar-Update] get_plugin_config_path PluginVersion.ini path is fail");
    return {};
  }
  try {
    fs::path folder = base / kPluginsUpdate;
    std::error_code ec;
    // The error_code overload does not throw, so a failure is turned into an exception here and
    // reaches the same catch that logs and returns an empty path; a folder that already exists
    // gives no error.
    fs::create_directories(folder, ec);
    if (ec)
      throw fs::filesystem_error("create_directories", folder, ec);
    return folder;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[Quinar-Update] os_mkdir download path is  fail. %s", e.what());
  } catch (...) {
    blog(LOG_ERROR, "[Quinar-Update] os_mkdir download path is  fail");
  }
  return {};
}

bool GetUpdateProcess(fs::path &out)
{
  fs::path base;
  if (!get_plugin_config_path(base)) {
    blog(LOG_ERROR, "[Quintar-Update] os_get_config_path PluginVersion.ini path is  fail ");
    out.clear();
    return false;
  }
  // The program path is only built; a missing updater still returns true.
  out = base / kUpdaterFolder / kUpdaterProgram;
  return true;
}

std::string ReadInitFile(const std::string &section, const std::string &key)
{
  fs::path ini;
  if (!get_plugin_version_ini_path(ini)) {
    blog(LOG_ERROR, "[Quinar] ReadInitFile -> obs-studio\\PluginVersion.ini fail !");
    return {};
  }
  return read_profile_value(ini, section, key, "");
}

std::string ReadVersionConfig(int selector)
{
  // Any selector other than 0 or 1 returns empty without touching the file, unlike an unknown ini
  // path, which returns the default version.
  if (selector != kVersionDist && selector != kVersionCastkit)
    return {};
  const bool dist = selector == kVersionDist;
  const char *fallback = dist ? kDefaultDistVersion : kDefaultCastkitVersion;
  fs::path ini;
  if (!get_plugin_version_ini_path(ini)) {
    blog(LOG_ERROR, "[Quinar] ReadVersionConfig -> obs-studio\\PluginVersion.ini fail !");
    // No ini path: the built-in default comes back, for example "2.3.0" for the suite.
    return fallback;
  }
  // The fallback also serves as the profile default, so a missing key or file gives the same
  // default version.
  return read_profile_value(ini, dist ? kSectionDist : kSectionPlugin, kKeyVersion, fallback);
}

void WriteVersionConfig(const std::string &value, int selector)
{
  if (selector != kVersionDist && selector != kVersionCastkit)
    return;
  fs::path ini;
  if (!get_plugin_version_ini_path(ini)) {
    blog(LOG_ERROR, "[Quinar] WriteVersionConfig -> obs-studio\\PluginVersion.ini fail !");
    return;
  }
  platform::write_profile_string(ini, selector == kVersionDist ? kSectionDist : kSectionPlugin, kKeyVersion,
                                 value);
}

// Best effort: any exception from the profile or path calls is swallowed, and the user's file is
// left as far as it got.
void sync_plugin_version()
{
  try {
    fs::path common;
    if (!get_common_obs_config_path(common))
      return;
    const fs::path source = common / kFeedbackFolder / kVersionIniName;
    fs::path user;
    if (!get_plugin_version_ini_path(user))
      return;
    const std::string version = read_profile_value(source, kSectionPlugin, kKeyVersion, "");
    // An empty source version, whether from a missing file or a missing key, never overwrites the
    // user's value.
    if (version.empty())
      return;
    const std::string current = read_profile_value(user, kSectionPlugin, kKeyVersion, "");
    // The comparison ignores case, so "2.5.0-RC" against "2.5.0-rc" counts as equal and nothing is
    // written.
    if (!iequals(version, current))
      platform::write_profile_string(user, kSectionPlugin, kKeyVersion, version);
  } catch (...) {
  }
}

} // namespace quintar::pu
