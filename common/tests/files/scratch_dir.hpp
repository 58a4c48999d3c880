#pragma once
// A fresh folder under /tmp for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quintar::test {

class ScratchDir {
public:
  ScratchDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "castkit-files-XXXXXX").string();
    if (char *made = mkdtemp(pattern.data()))
      path_ = std::filesystem::canonical(made);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &rel) const { return path_ / rel; }

  // Creates the folders (and files, for names not ending in "/") given relative to the root.
  void make(const std::string &rel, const std::string &content = {}) const
  {
    auto p = path_ / rel;
    if (!rel.empty() && rel.back() == '/') {
      std::filesystem::create_directories(p);
      return;
    }
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path &p)
{
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace quintar::test
