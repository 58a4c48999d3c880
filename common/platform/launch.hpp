#pragma once
// Starting a program without waiting for it.

#include <string>
#include <vector>

namespace quintar::platform {

struct LaunchResult {
  bool started = false; // the program is running
  int error = 0;        // errno of the failed start
};

// Starts program (a path; no search along PATH, no shell) with exactly these arguments and
// returns once it runs or could not be started. The program is detached from this process:
// it is not a child (no zombie is left when it ends), it outlives this process, and it
// inherits no descriptor opened with close-on-exec.
LaunchResult launch(const std::string &program, const std::vector<std::string> &arguments);

} // namespace quintar::platform
