#pragma once
// Shared helpers of the update plug-in's tests: private configuration folders, zip files,
// file helpers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  fs::path path;
};

// Private folders for one test: $XDG_CONFIG_HOME (so base = <config>/obs-studio),
// $QUINTAR_PROGRAM_DATA and $XDG_RUNTIME_DIR, restored when it ends.
struct ConfigFolders {
  ConfigFolders();
  ~ConfigFolders();
  TempDir root;
  fs::path config;       // $XDG_CONFIG_HOME
  fs::path base;         // <config>/obs-studio
  fs::path program_data; // $QUINTAR_PROGRAM_DATA
  fs::path runtime;      // $XDG_RUNTIME_DIR

  fs::path ini() const { return base / "PluginVersion.ini"; }
  fs::path updates() const { return base / "PluginsUpdate"; }
};

std::string read_file(const fs::path &path);
void write_file(const fs::path &path, const std::string &bytes); // creates parent folders
// Bytes that do not compress (so a zip of them is about as large).
std::string noise(size_t size, unsigned seed = 1);
// A zip of (entry name, content) pairs; names ending in "/" are folders.
std::string make_zip(const std::vector<std::pair<std::string, std::string>> &entries);
// Waits until pred() or the time runs out.
bool wait_until(const std::function<bool()> &pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace update_test
