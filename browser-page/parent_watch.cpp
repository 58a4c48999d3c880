/*
 * Lets the process end when its parent does. ParseParentPid and OpenParentProcess turn the
 * "parent_pid" text into a process file descriptor. WatchParentProcess polls that descriptor
 * together with the global shutdownEvent on its own thread, and the main thread signals the event
 * once CEF has returned.
 */
#include "parent_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

ShutdownEvent shutdownEvent;

bool ShutdownEvent::Create()
{
  Close();
  // Close-on-exec keeps the descriptor out of child processes. A signalled eventfd stays readable
  // because Wait never reads it.
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_ >= 0;
}

void ShutdownEvent::Signal()
{
  if (fd_ >= 0)
    eventfd_write(fd_, 1);
}

bool ShutdownEvent::Wait(int timeoutMs) const
{
  if (fd_ < 0)
    return false;
  // Readiness is only looked at, never consumed, so the event stays signalled.
  pollfd p{fd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int remaining = timeoutMs;
  for (;;) {
    const int r = poll(&p, 1, remaining);
    if (r < 0 && errno == EINTR) {
      // A signal cut the wait short: wait only for what is left of the time.
      if (timeoutMs >= 0) {
        // Rounding up keeps the rest from becoming 0 too early: a 5000 ms wait cut short after
        // 1200.4 ms resumes with 3800 ms. A wait of -1 stays unbounded.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        remaining = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      continue;
    }
    // False on time-out, or on a poll error other than EINTR.
    return r > 0 && (p.revents & POLLIN);
  }
}

void ShutdownEvent::Close()
{
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

std::optional<int32_t> ParseParentPid(const std::string &text)
{
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // The bound is INT32_MAX + 1 so that -2147483648 can still be read, and it stops long runs of
    // digits before the int64 could overflow. For example, "  +42abc" gives 42, while "2147483648"
    // passes here but fails the range check below.
    if (value > int64_t{INT32_MAX} + 1)
      return std::nullopt;
  }
  if (negative)
    value = -value;
  if (value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

int OpenParentProcess(uint32_t parentPid)
{
  const pid_t pid = static_cast<pid_t>(parentPid);
  if (pid <= 0)
    return -1;
  // A process file descriptor becomes readable when the process ends; the syscall's -1 on failure
  // is returned as it is.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void WatchParentProcess(int parent, void (*requestQuit)())
{
  if (parent < 0)
    return;
  pollfd fds[2] = {{parent, POLLIN, 0}, {shutdownEvent.fd(), POLLIN, 0}};
  int r;
  do
    r = poll(fds, 2, -1);
  while (r < 0 && errno == EINTR);
  // The parent is checked first, so when both are ready the parent wins. The following Wait then
  // returns at once, because the event is already signalled.
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (requestQuit)
      requestQuit();
    // _exit ends the process without running destructors or atexit handlers when CEF has not
    // returned in time.
    if (!shutdownEvent.Wait(kParentGoneGraceMs))
      _exit(-1);
  }
  close(parent);
}
