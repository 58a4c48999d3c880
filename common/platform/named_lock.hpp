#pragma once
// A lock named across the processes of one user session: held by at most one process at a
// time and released when that process ends, however it ends (flock on a lock file).

#include <filesystem>
#include <memory>
#include <string>

namespace quintar::platform {

enum class NamedLockResult {
  kAcquired,      // this object holds the lock
  kHeldElsewhere, // another holder (another process, or another NamedLock of this one) has it
  kFailed,        // the lock file could not be opened
};

class NamedLock {
public:
  // Takes the lock called name without waiting. The lock file is
  // <lock_folder()>/<name>.lock; name must not contain "/".
  static std::unique_ptr<NamedLock> try_acquire(const std::string &name, NamedLockResult &result);
  ~NamedLock(); // releases the lock
  NamedLock(const NamedLock &) = delete;
  NamedLock &operator=(const NamedLock &) = delete;

  // The folder of the lock files: $XDG_RUNTIME_DIR when it is an absolute path of a folder,
  // else the temporary folder.
  static std::filesystem::path lock_folder();

private:
  explicit NamedLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

} // namespace quintar::platform
