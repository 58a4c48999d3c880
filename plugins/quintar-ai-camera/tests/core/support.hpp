#pragma once
// A scratch folder laid out like the plug-in's own: tracking libraries linked in under their
// installed names, graph and replay files written by the test.

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace ac_test {

class ScratchDir {
public:
  ScratchDir()
  {
    char tmpl[] = "/tmp/ac-core-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  std::string path() const { return path_.string(); }
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  std::string write(const std::string &name, const std::string &text) const
  {
    std::ofstream(path_ / name) << text;
    return file(name);
  }
  // A symbolic link name -> target inside the folder.
  std::string link(const std::string &name, const std::string &target) const
  {
    std::filesystem::create_symlink(target, path_ / name);
    return file(name);
  }

private:
  std::filesystem::path path_;
};

} // namespace ac_test
