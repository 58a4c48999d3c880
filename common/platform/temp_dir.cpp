#include "common/platform/temp_dir.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quintar::platform {

bool temp_directory(std::string &out)
{
  const char *env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/')
    dir += '/';
  if (dir.size() >= PATH_MAX)
    return false;
  out = dir;
  return true;
}

std::string per_user_name(const std::string &name)
{
  return name + "-" + std::to_string(::geteuid());
}

bool make_private_directory(const std::string &folder, std::error_code &ec)
{
  ec.clear();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // Whatever stands there now is judged through one handle that did not follow a link.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno == ELOOP ? ENOTDIR : errno, std::generic_category());
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok)
    ec.assign(errno, std::generic_category());
  else if (st.st_uid != ::geteuid()) {
    ec = std::make_error_code(std::errc::permission_denied);
    ok = false;
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    ec.assign(errno, std::generic_category());
    ok = false;
  }
  ::close(fd);
  return ok;
}

} // namespace quintar::platform
