/*
 * Helpers that build the on-disk layout the log report tests use: a unique temporary folder, files
 * written together with their parent folders, the three-folder suite root, and a guard that
 * changes the current folder and changes it back when destroyed.
 */
#pragma once
// Temporary folders and suite roots for the log report tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lrtest {

inline std::filesystem::path make_temp_dir(const char *name)
{
  // mkdtemp replaces the XXXXXX in place; on failure the path is empty.
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data()))
    return {};
  // canonical resolves links so paths built from it match those the program sees.
  return std::filesystem::canonical(tmpl);
}

inline void write_file(const std::filesystem::path &file, const std::string &text)
{
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// root/{Quintar_Update, quintar-relay-server/data/cert, quintar-obs-castkit/obs-plugins/64bit}
inline void make_full_root(const std::filesystem::path &root, bool with_update = true)
{
  // Passing false builds a root without Quintar_Update.
  if (with_update)
    std::filesystem::create_directories(root / "Quintar_Update");
  std::filesystem::create_directories(root / "quintar-relay-server" / "data" / "cert");
  std::filesystem::create_directories(root / "quintar-obs-castkit" / "obs-plugins" / "64bit");
}

// Restores the current folder when it goes.
class CurrentDir {
public:
  explicit CurrentDir(const std::filesystem::path &dir) : saved_(std::filesystem::current_path())
  {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() { std::filesystem::current_path(saved_); }

private:
  std::filesystem::path saved_;
};

} // namespace lrtest
