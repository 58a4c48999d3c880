// Ending the process when the process that started it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A manual-reset event: once signalled it stays signalled.
class ShutdownEvent {
public:
  ShutdownEvent() = default;
  ~ShutdownEvent() { Close(); }
  ShutdownEvent(const ShutdownEvent &) = delete;
  ShutdownEvent &operator=(const ShutdownEvent &) = delete;

  bool Create();
  bool IsCreated() const { return fd_ >= 0; }
  void Signal();
  // True when signalled within the time (-1: no time-out).
  bool Wait(int timeoutMs) const;
  void Close();
  int fd() const { return fd_; }

private:
  int fd_ = -1;
};

// The switch by which a process learns the id of the process that started it.
inline constexpr const char *kParentPidSwitch = "parent_pid";

// Signalled by the main thread once CEF has returned; exists only while a parent is watched.
extern ShutdownEvent shutdownEvent;

// How long the process may take to return from CEF after its parent ended.
inline constexpr int kParentGoneGraceMs = 5000;

// The "parent_pid" text as a decimal number: leading white space and a sign are accepted and
// reading stops at the first other character; nothing when no digit follows or the number does
// not fit a signed 32-bit integer.
std::optional<int32_t> ParseParentPid(const std::string &text);

// Opens the parent process for watching: a handle (process file descriptor), or -1 when the
// process cannot be watched (already gone, no such process). Done before the watch thread
// starts, so a parent that ends while the thread is starting is still seen to end.
int OpenParentProcess(uint32_t parentPid);

// Body of the watch thread; owns `parent` (from OpenParentProcess) and closes it. Waits for the
// parent to end or `shutdownEvent` to be signalled (the parent wins a tie). When the parent
// ended: asks the main thread's message loop to quit with `requestQuit`, waits up to
// kParentGoneGraceMs for `shutdownEvent`, and ends the process with exit code -1 when it stays
// unsignalled.
void WatchParentProcess(int parent, void (*requestQuit)());
