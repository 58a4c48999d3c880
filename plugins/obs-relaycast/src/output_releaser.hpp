#pragma once
// The last release of a target's output, and what keeps it from meeting the RTMP output's
// connect thread.
//
// libobs's RTMP output joins its connect thread when it is stopped or destroyed while it
// connects, and signals its stop only after that join; the connect thread, ending while no stop
// was signalled, detaches itself. glibc does not mark a thread as joined while the join waits,
// so the detach goes through, the ended thread frees its own record and the waiting join then
// reads freed (often unmapped) memory. So no output of ours is stopped or destroyed while a
// connect thread of it may still run: a ConnectWatch follows the output's connect threads, and
// a release waits (on a thread of the plug-in, never the UI thread) until the attempt has ended
// and its thread is gone. The teardown that follows also waits on the network (a draining
// stop), which is why each release runs on a thread of its own.

#include <obs.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace quintar::rc {

class ConnectWatch : public std::enable_shared_from_this<ConnectWatch> {
public:
  // Follows the output's connect threads through its signals until Detach. Attach before the
  // output starts.
  static std::shared_ptr<ConnectWatch> Attach(obs_output_t *output);
  ~ConnectWatch();
  ConnectWatch(const ConnectWatch &) = delete;
  ConnectWatch &operator=(const ConnectWatch &) = delete;

  // Around obs_output_start: an attempt is on its way (false again when the start was refused).
  void SetStarted(bool started);
  // No connect thread of the output is running: stopping the output joins none. (An output that
  // waits to reconnect may start one later; the releaser waits for that one too.)
  bool Settled() const;
  // Disconnects from the output's signals; done by the owner before it lets go of the output.
  void Detach();

private:
  friend class OutputReleaser;
  friend struct ThreadExitNotice;
  friend struct PendingRelease;
  explicit ConnectWatch(obs_output_t *output) : output_(output) {}
  static void OnAttemptEnd(void *data, calldata_t *cd);
  void AttemptEnded();
  void ThreadExited();
  // The following read the shared state; the caller holds its lock.
  bool SettledLocked() const;
  bool SafeToReleaseLocked() const;
  // Waiting for an attempt that still runs (no thread that has just ended one).
  bool WaitsForAttemptLocked() const;

  obs_output_t *output_;
  bool attached_ = false;
  bool started_ = false;
  int ends_ = 0;  // attempts ended (on their connect threads)
  int alive_ = 0; // connect threads that ended their attempt and have not exited yet
  int endsAtHandOver_ = -1;
  bool abandoned_ = false; // handed over at the module's exit
};

class OutputReleaser {
public:
  static OutputReleaser &Instance();

  // Takes over one reference to each (null ones are skipped) and the watch of the output, and
  // releases the output first, then the encoders and the service it used, once the watch allows
  // it. Returns at once.
  void Release(obs_output_t *output, obs_encoder_t *video, obs_encoder_t *audio, obs_service_t *service,
               std::shared_ptr<ConnectWatch> watch);
  // Waits until every release handed over so far (or every one but those still waiting for
  // their connection attempt) has ended, or timeout has passed; true when none of them is left.
  bool WaitIdle(std::chrono::milliseconds timeout, bool attempts_too = true);
  size_t Pending() const;
  // Releases waiting for their attempt: those whose attempt still runs are torn down now, and
  // their connect threads, when they end, stop before they would detach themselves (the process
  // is ending). Returns once those outputs have left libobs's list.
  size_t AbandonAttempts();

private:
  OutputReleaser() = default;
};

// The module's exit: waits for the releases of live outputs at most about as long as libobs takes
// to tear one down, never for a connection attempt (those are abandoned). A release still running
// after that is left to finish on its own; the libraries whose code it runs stay loaded for the
// rest of the process.
void FinishOutputReleases();

} // namespace quintar::rc
