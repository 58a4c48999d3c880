#include "common/platform/launch.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quintar::platform {

LaunchResult launch(const std::string &program, const std::vector<std::string> &arguments)
{
  LaunchResult result;
  if (program.empty()) {
    result.error = ENOENT;
    return result;
  }
  // Everything the children use is prepared before fork: after it only async-signal-safe
  // calls are allowed.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : arguments)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  pid_t child = ::fork();
  if (child < 0) {
    result.error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return result;
  }
  if (child == 0) {
    // The intermediate child starts the program in a grandchild and ends at once, so the
    // program is adopted by init and never waited for here.
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execv(program.c_str(), argv.data());
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof(err));
      (void)ignored;
      ::_exit(127);
    }
    if (grandchild < 0) {
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof(err));
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes when exec succeeds (close-on-exec) or the grandchild ends; a value
  // read is the errno of a failed start.
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof(err));
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof(err))) {
    result.error = err;
    return result;
  }
  result.started = true;
  return result;
}

} // namespace quintar::platform
