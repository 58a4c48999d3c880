#pragma once
// A helper program run by a test with pipes on its standard input and output.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace castkit::testing {

class ChildProcess {
public:
  // Starts program with arguments; extra_env entries "K=V" are added to the environment.
  ChildProcess(const std::string &program, const std::vector<std::string> &arguments,
               const std::vector<std::string> &extra_env = {});
  ~ChildProcess(); // closes stdin and waits for the end (kills after a while)
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return pid_; }
  // The next line of the child's output (without the line break); empty at its end or after
  // the time-out.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes the child's standard input and waits for its exit code (-1 when killed).
  int finish();

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  int status_ = -1;
  bool finished_ = false;
};

} // namespace castkit::testing
