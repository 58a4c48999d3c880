// A fake browser host for tests: starts a CEF sub-process program with a socket to itself,
// creates browsers and frames in it, delivers process messages, evaluates page script and reads
// the process messages the pages send.
#pragma once

#include "cef_standin/wire.h"

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace castkit::testing {

class BrowserHost {
public:
  using Value = cef_standin::wire::Value;

  struct Message {
    int browser = 0;
    int64_t frame = 0;
    std::string name;
    std::vector<Value> args;
  };

  struct EvalResult {
    bool ok = false;
    Value value; // the result, or the error text
  };

  BrowserHost() = default;
  ~BrowserHost(); // kills a program still running
  BrowserHost(const BrowserHost &) = delete;
  BrowserHost &operator=(const BrowserHost &) = delete;

  // Starts `program` with `args` followed by the host socket switch. False (see error()) when
  // it cannot be started.
  bool Start(const std::string &program, const std::vector<std::string> &args);
  // Starts it as a renderer: --type=renderer and --parent_pid=<parentPid> when given.
  bool StartRenderer(const std::string &program, std::optional<std::string> parentPid);
  pid_t pid() const { return pid_; }
  const std::string &error() const { return error_; }

  // Commands; each waits for the program's reply. A failed command (connection lost, error
  // reply) gives an empty result and sets error().
  std::optional<std::pair<int, int64_t>> CreateBrowser(const std::string &url); // browser, main frame
  int64_t CreateFrame(int browser, const std::string &url, bool main);
  std::optional<bool> SendMessage(int browser, int64_t frame, const std::string &name,
                                  std::vector<Value> args);
  EvalResult Eval(int browser, int64_t frame, const std::string &code);
  std::map<std::string, std::string> CommandLine();
  std::vector<std::pair<std::string, int>> Schemes();
  bool IgnoreQuit(bool ignore);
  bool Quit(int code);

  // Process messages the pages sent, oldest first; taken messages are removed.
  std::deque<Message> TakeMessages();

  // Waits for the program to end: its exit code (a signal gives 128 + its number), or nothing
  // when it is still running after the time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  void Kill();
  // Closes the host's end of the socket, as a host that went away.
  void CloseConnection();

private:
  std::optional<cef_standin::wire::Frame> Command(cef_standin::wire::Frame command);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> exitCode_;
  std::deque<Message> messages_;
  std::string error_;
};

// Starts a process that does nothing until killed, to stand for a parent process.
pid_t SpawnIdleProcess();

} // namespace castkit::testing
