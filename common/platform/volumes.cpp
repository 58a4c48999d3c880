#include "common/platform/volumes.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

namespace quintar::platform {

namespace {

std::mutex g_mutex;
std::function<bool(std::vector<std::string> &)> g_lister;

std::string unescape(const std::string &field)
{
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool starts_with(const std::string &s, const char *prefix)
{
  return s.rfind(prefix, 0) == 0;
}

} // namespace

std::vector<std::string> removable_mount_points(const std::string &mount_table)
{
  std::vector<std::string> roots;
  std::istringstream lines(mount_table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point;
    if (!(fields >> device >> mount_point))
      continue;
    mount_point = unescape(mount_point);
    if (starts_with(mount_point, "/media/") || starts_with(mount_point, "/run/media/"))
      roots.push_back(mount_point);
  }
  return roots;
}

bool removable_volumes(std::vector<std::string> &roots)
{
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lister)
      return g_lister(roots);
  }
  std::ifstream in("/proc/self/mounts");
  if (!in)
    return false;
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty())
    return false;
  roots = removable_mount_points(text.str());
  return true;
}

void set_volume_lister(std::function<bool(std::vector<std::string> &)> lister)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lister = std::move(lister);
}

} // namespace quintar::platform
