/*
 * Starts a program as a child process with one end of a Unix socket pair and drives it over that
 * socket with wire frames. Command() sends one frame and reads until a reply arrives, queuing any
 * page messages that come before it. The typed wrappers build the command and unpack the reply's
 * arguments. WaitExit() polls for the child's exit status and caches it, and Kill() and the
 * destructor make sure a running child is killed and reaped.
 */
#include "castkit/testing/browser_host.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

extern char **environ;

namespace castkit::testing {
namespace wire = cef_standin::wire;

namespace {

// The char pointers point into `argv`'s strings, so they are valid only for this call. The program
// is looked up on PATH and inherits this process's environment. The function returns -1 when the
// spawn fails.
pid_t Spawn(const std::vector<std::string> &argv, const posix_spawn_file_actions_t *actions)
{
  std::vector<char *> raw;
  for (const std::string &a : argv)
    raw.push_back(const_cast<char *>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, raw[0], actions, nullptr, raw.data(), environ) != 0)
    return -1;
  return pid;
}

} // namespace

BrowserHost::~BrowserHost()
{
  Kill();
  if (fd_ >= 0)
    close(fd_);
}

bool BrowserHost::Start(const std::string &program, const std::vector<std::string> &args)
{
  int fds[2];
  // Close-on-exec keeps both ends out of any program started later. The dup2 done in the child
  // gives descriptor 100 a copy without that flag, so only that one survives the exec.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    error_ = "socketpair failed";
    return false;
  }
  // The child's end is duplicated without close-on-exec onto a fixed descriptor.
  const int childFd = 100;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--" + std::string(wire::kHostFdSwitch) + "=" + std::to_string(childFd));
  pid_ = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the child end is closed whether or not the spawn worked. That way, once
  // the child exits, reads on fd_ see the connection end instead of blocking.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "cannot start " + program;
    return false;
  }
  fd_ = fds[0];
  return true;
}

bool BrowserHost::StartRenderer(const std::string &program, std::optional<std::string> parentPid)
{
  std::vector<std::string> args{"--type=renderer"};
  if (parentPid)
    args.push_back("--parent_pid=" + *parentPid);
  return Start(program, args);
}

std::optional<wire::Frame> BrowserHost::Command(wire::Frame command)
{
  // The kind is forced to Command, whatever the caller passed.
  command.kind = wire::Kind::Command;
  if (fd_ < 0 || !wire::WriteFrame(fd_, command)) {
    error_ = "cannot send " + command.name;
    return std::nullopt;
  }
  for (;;) {
    wire::Frame in;
    if (wire::ReadFrame(fd_, in) != wire::ReadResult::Ok) {
      error_ = "connection lost waiting for the reply to " + command.name;
      return std::nullopt;
    }
    // Page messages can arrive before the reply. They are queued for TakeMessages and the wait
    // goes on.
    if (in.kind == wire::Kind::Message) {
      messages_.push_back(Message{in.browser, in.frame, in.name, std::move(in.args)});
      continue;
    }
    // An error reply carries its text as the first argument, or just "error" when there is none.
    if (in.name == wire::kError) {
      error_ = in.args.empty() ? "error" : in.args[0].s;
      return std::nullopt;
    }
    return in;
  }
}

std::optional<std::pair<int, int64_t>> BrowserHost::CreateBrowser(const std::string &url)
{
  // The reply's first argument is the browser id and the second is the id of its main frame.
  auto r = Command({wire::Kind::Command, 0, 0, wire::kCreateBrowser, {Value::String(url)}});
  if (!r || r->args.size() < 2)
    return std::nullopt;
  return std::make_pair(r->args[0].i, int64_t{r->args[1].i});
}

int64_t BrowserHost::CreateFrame(int browser, const std::string &url, bool main)
{
  auto r =
      Command({wire::Kind::Command, browser, 0, wire::kCreateFrame, {Value::String(url), Value::Bool(main)}});
  // Gives 0 when the command fails or the reply has no arguments.
  return r && !r->args.empty() ? r->args[0].i : 0;
}

std::optional<bool> BrowserHost::SendMessage(int browser, int64_t frame, const std::string &name,
                                             std::vector<Value> args)
{
  // The message name is sent as the first argument, ahead of the caller's values.
  args.insert(args.begin(), Value::String(name));
  auto r = Command({wire::Kind::Command, browser, frame, wire::kMessage, std::move(args)});
  if (!r || r->args.empty())
    return std::nullopt;
  return r->args[0].b;
}

BrowserHost::EvalResult BrowserHost::Eval(int browser, int64_t frame, const std::string &code)
{
  auto r = Command({wire::Kind::Command, browser, frame, wire::kEval, {Value::String(code)}});
  // On failure the value carries error_, the same text error() returns.
  if (!r || r->args.size() < 2)
    return {false, Value::String(error_)};
  return {r->args[0].b, r->args[1]};
}

std::map<std::string, std::string> BrowserHost::CommandLine()
{
  std::map<std::string, std::string> out;
  auto r = Command({wire::Kind::Command, 0, 0, wire::kCommandLine, {}});
  // The reply is a flat list of key and value pairs. An unpaired last argument is ignored.
  if (r)
    for (size_t i = 0; i + 1 < r->args.size(); i += 2)
      out[r->args[i].s] = r->args[i + 1].s;
  return out;
}

std::vector<std::pair<std::string, int>> BrowserHost::Schemes()
{
  std::vector<std::pair<std::string, int>> out;
  auto r = Command({wire::Kind::Command, 0, 0, wire::kSchemes, {}});
  if (r)
    for (size_t i = 0; i + 1 < r->args.size(); i += 2)
      out.emplace_back(r->args[i].s, r->args[i + 1].i);
  return out;
}

bool BrowserHost::IgnoreQuit(bool ignore)
{
  return Command({wire::Kind::Command, 0, 0, wire::kIgnoreQuit, {Value::Bool(ignore)}}).has_value();
}

bool BrowserHost::Quit(int code)
{
  return Command({wire::Kind::Command, 0, 0, wire::kQuit, {Value::Int(code)}}).has_value();
}

std::deque<BrowserHost::Message> BrowserHost::TakeMessages()
{
  // Hands over the queue and leaves it empty in one step.
  return std::exchange(messages_, {});
}

std::optional<int> BrowserHost::WaitExit(std::chrono::milliseconds timeout)
{
  // A cached exit code is returned again without waiting. A host that never started gives nothing.
  if (exitCode_ || pid_ < 0)
    return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    // waitpid failing, for example when the child was already reaped elsewhere, gives up at once.
    // Otherwise it polls every 5 ms until the deadline.
    if (r < 0 || std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void BrowserHost::Kill()
{
  // Only a started child whose exit has not been collected is killed. Waiting afterwards reaps it
  // and records the exit code.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(10));
  }
}

void BrowserHost::CloseConnection()
{
  // Later commands then fail at once with "cannot send".
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

pid_t SpawnIdleProcess()
{
  // Runs "sleep 600" found on PATH. The caller must kill and reap it.
  return Spawn({"sleep", "600"}, nullptr);
}

} // namespace castkit::testing
