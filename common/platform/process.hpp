#pragma once
// Running a program and waiting for it.

#include <string>
#include <vector>

namespace quintar::platform {

struct RunResult {
  bool started = false; // the program was started
  int error = 0;        // errno of the failed start (started is false)
  int exit_code = -1;   // exit status; 128 + signal number when a signal ended it
};

// Starts program (a path; no search along PATH) with the given arguments - an argument
// vector, never a shell command line - and waits without a time limit until it ends. The
// program inherits the environment, the current folder and stderr; its stdin and stdout are
// /dev/null (it runs without a console of its own).
RunResult run_and_wait(const std::string &program, const std::vector<std::string> &arguments);

} // namespace quintar::platform
