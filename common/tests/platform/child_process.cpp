#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace castkit::testing {

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &extra_env)
{
  // extra_env replaces variables of the same name.
  auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_strings;
  for (char **e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto &x : extra_env)
      replaced = replaced || name_of(x) == name_of(*e);
    if (!replaced)
      env_strings.emplace_back(*e);
  }
  for (const auto &e : extra_env)
    env_strings.push_back(e);
  std::vector<char *> envp;
  for (auto &e : env_strings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : arguments)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

ChildProcess::~ChildProcess()
{
  finish();
  if (out_ >= 0)
    ::close(out_);
}

std::string ChildProcess::read_line(std::chrono::milliseconds timeout)
{
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0)
      return {};
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char chunk[256];
    ssize_t n = ::read(out_, chunk, sizeof(chunk));
    if (n <= 0)
      return {};
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

int ChildProcess::finish()
{
  if (finished_ || pid_ <= 0)
    return status_;
  finished_ = true;
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  status_ = -1;
  return status_;
}

} // namespace castkit::testing
