#pragma once
// The last release of a target's output, and what keeps it from meeting the RTMP output's own
// threads.
//
// libobs's RTMP output joins its connect thread when it is stopped or destroyed while it
// connects, and signals its stop only after that join; the connect thread, ending while no stop
// was signalled, detaches itself. Its send thread likewise detaches itself before it reports a
// dropped connection, and a destroy that still sees it running joins it. glibc does not mark a
// thread as joined while the join waits, so the detach goes through, the ended thread frees its
// own record and the waiting join then reads freed (often unmapped) memory. So no output of ours
// is stopped or destroyed while one of those threads may still run:
// - an attempt is open from the moment the target starts the output until the first "start" or
//   "stop" signal raised on another thread (the thread that ends it);
// - a thread of libobs's that raised an ending signal ("start", "stop", "reconnect",
//   "reconnect_success") is followed until it has exited. One recognised by its name as the RTMP
//   output's connect or send thread is waited for as long as it takes (it only has to return);
//   any other is waited for at most a few seconds, so that nothing rests on libobs naming its
//   threads as it does today;
// - an attempt that streams (the output is active and its bytes sent grow) counts as ended even
//   when no ending signal came (libobs leaves out "start" in some paths, see push_widget.cpp);
//   the thread that connected it is then given the same few seconds to return.
// The targets switch libobs's own reconnection off (its reconnect thread starts the output again
// behind everybody's back and detaches itself the same way) and retry themselves.
// A release waits on a thread of the plug-in, never the UI thread; the teardown that follows also
// waits on the network (a draining stop), which is why each release runs on a thread of its own.

#include <obs.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace quintar::rc {

class ConnectWatch : public std::enable_shared_from_this<ConnectWatch> {
public:
  // Follows the output's threads through its signals until Detach. Attach before the output
  // starts, on the thread that starts and stops it (signals raised there are its own calls').
  static std::shared_ptr<ConnectWatch> Attach(obs_output_t *output);
  ~ConnectWatch();
  ConnectWatch(const ConnectWatch &) = delete;
  ConnectWatch &operator=(const ConnectWatch &) = delete;

  // Right before obs_output_start: an attempt is on its way. AttemptRefused when the start was
  // refused (no thread was started).
  void BeginAttempt();
  void AttemptRefused();
  // No attempt is open and no thread of libobs's that ended one (or reported a stop) still runs:
  // stopping or starting the output now joins none and races none.
  bool Settled();
  // True once after the open attempt was found streaming without having signalled it.
  bool EndedWithoutSignal();
  // Disconnects from the output's signals; done by the owner before it lets go of the output.
  void Detach();

  // How long a thread that could not be recognised is waited for after its ending signal.
  static std::chrono::milliseconds UnrecognisedThreadWait();

private:
  friend class OutputReleaser;
  friend struct ThreadExitNotice;
  friend struct PendingRelease;
  explicit ConnectWatch(obs_output_t *output) : output_(output), owner_(std::this_thread::get_id()) {}
  static void OnEndingSignal(void *data, calldata_t *cd);
  static void OnStopSignal(void *data, calldata_t *cd);
  // Raised inside a call of the owner's or of a release thread's.
  static bool OnOwnThread(const ConnectWatch &watch);
  void Ended();
  // Ends the open attempt when the output streams though no signal said so.
  void ObserveLocked();
  void ThreadExited(bool recognised);
  // The following read the shared state; the caller holds its lock.
  bool SettledLocked() const;
  // A thread that raised an ending signal may still run (an unrecognised one only for a while).
  bool ThreadsRunningLocked() const;
  bool SafeToReleaseLocked() const { return abandoned_ || SettledLocked(); }
  // An attempt still runs and no thread that has just ended one is left to wait for.
  bool WaitsForAttemptLocked() const;

  obs_output_t *output_;
  std::thread::id owner_;
  bool attached_ = false;
  int attempts_ = 0;     // attempts begun
  int ends_ = 0;         // attempts ended
  int stops_ = 0;        // "stop" signals, on any thread
  int recognised_ = 0;   // recognised threads that raised an ending signal and still run
  int unrecognised_ = 0; // other such threads
  std::chrono::steady_clock::time_point unrecognisedUntil_{};
  uint64_t bytesSeen_ = 0; // the output's bytes sent at the last look
  // An attempt found streaming without a signal: the thread that connected it may still return
  // until then.
  std::chrono::steady_clock::time_point unsignalledUntil_{};
  bool endedUnsignalled_ = false; // not yet told to the owner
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
  // the thread that ends such an attempt stops before it would detach itself (the process is
  // ending). Returns once every release handed over has let go of its output and the output has
  // left libobs's list, so that libobs's own shutdown destroys none of them a second time.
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
