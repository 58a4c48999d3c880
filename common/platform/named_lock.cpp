/*
 * Implements the session-wide lock as an exclusive flock on a file in the lock folder. try_acquire
 * opens or creates the file, tries the lock without blocking and hands the descriptor to a
 * NamedLock, whose destructor unlocks and closes it; the file itself is never removed.
 */
#include "common/platform/named_lock.hpp"

#include "common/platform/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quintar::platform {

std::filesystem::path NamedLock::lock_folder()
{
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // A relative or non-folder value falls through to the temporary folder, then /tmp.
  if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime, ec))
    return runtime;
  std::string temp;
  if (temp_directory(temp))
    return temp;
  return "/tmp";
}

std::unique_ptr<NamedLock> NamedLock::try_acquire(const std::string &name, NamedLockResult &result)
{
  result = NamedLockResult::kFailed;
  // Rejected before touching the file system, so the file always lands directly in the lock
  // folder.
  if (name.empty() || name.find('/') != std::string::npos)
    return nullptr;
  const std::filesystem::path file = lock_folder() / (name + ".lock");
  // The descriptor is not inherited by programs this process starts: a launched program must
  // not keep the lock alive after this process ends.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  int rc;
  do {
    // LOCK_NB makes a held lock fail with EWOULDBLOCK instead of waiting.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    result = errno == EWOULDBLOCK ? NamedLockResult::kHeldElsewhere : NamedLockResult::kFailed;
    ::close(fd);
    return nullptr;
  }
  result = NamedLockResult::kAcquired;
  return std::unique_ptr<NamedLock>(new NamedLock(fd));
}

NamedLock::~NamedLock()
{
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

} // namespace quintar::platform
