#pragma once
// Runs the test binary itself again as a child process, for a case its own main picks by an
// argument: what a whole process does (its exit code, what a sanitizer reports at its end) is
// what such a test reads.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace castkit::testing {

struct ChildRun {
  int exit_code = -1;
  std::string output;
};

// Runs this binary with arguments through the shell and collects what the redirection leaves on
// its standard output: " 2>&1" both streams, " 2>&1 >/dev/null" standard error alone. environment
// goes before the command (NAME="value" ...).
inline ChildRun run_self(const std::string &arguments, const std::string &redirect = " 2>&1",
                         const std::string &environment = "")
{
  ChildRun r;
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const std::string command =
      environment + (environment.empty() ? "" : " ") + "'" + self + "' " + arguments + redirect;
  FILE *f = ::popen(command.c_str(), "r");
  if (!f)
    return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    r.output.append(buffer.data(), n);
  const int status = ::pclose(f);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

} // namespace castkit::testing
