/*
 * Answers whether a program runs by scanning /proc: each entry whose name starts with a digit is a
 * process, named by the file of its exe link or, when that link cannot be read, by the first
 * argument in its cmdline.
 */
#include "common/platform/process_list.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quintar::platform {

namespace {

std::string image_name_of(const std::filesystem::path &proc_dir)
{
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink(proc_dir / "exe", ec);
  if (!ec && !exe.empty()) {
    std::string name = exe.filename().string();
    constexpr char deleted[] = " (deleted)";
    // The kernel appends " (deleted)" to the link of a removed executable; cutting it lets the
    // file name still match, unless the suffix is the whole name.
    if (name.size() > sizeof(deleted) - 1 && name.ends_with(deleted))
      name.resize(name.size() - (sizeof(deleted) - 1));
    return name;
  }
  std::ifstream cmdline(proc_dir / "cmdline", std::ios::binary);
  std::string first;
  // cmdline holds NUL-separated arguments; an empty one gives an empty name, which never equals
  // the non-empty image_name.
  if (!std::getline(cmdline, first, '\0'))
    return {};
  return std::filesystem::path(first).filename().string();
}

} // namespace

bool process_running(const std::string &image_name)
{
  if (image_name.empty())
    return false;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec), end;
  if (ec)
    return false;
  for (; it != end; it.increment(ec)) {
    // An error while advancing ends the scan with false, even if a match could follow.
    if (ec)
      return false;
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
      continue;
    if (image_name_of(it->path()) == image_name)
      return true;
  }
  return false;
}

} // namespace quintar::platform
