#pragma once
// The last release of a target's output whose teardown can wait on the network: libobs joins an
// RTMP output's connection attempt (up to its handshake timeout) and its draining stop when the
// output is destroyed. Such releases run on threads of the plug-in, one each, so none waits
// behind another and each output leaves libobs's lists as soon as it is handed over.

#include <obs.h>

#include <chrono>
#include <cstddef>

namespace quintar::rc {

class OutputReleaser {
public:
  static OutputReleaser &Instance();

  // Takes over one reference to each (null ones are skipped) and releases the output first, then
  // the encoders and the service it used. Returns at once. attempting: the output is still
  // connecting, so its release waits for the attempt to end (up to the handshake timeout).
  void Release(obs_output_t *output, obs_encoder_t *video, obs_encoder_t *audio, obs_service_t *service,
               bool attempting);
  // Waits until every release handed over so far (or every one but those of attempts) has
  // ended, or timeout has passed; true when none of them is left.
  bool WaitIdle(std::chrono::milliseconds timeout, bool attempts_too = true);
  size_t Pending() const;

private:
  OutputReleaser() = default;
};

// The module's exit: waits for the releases of live outputs at most about as long as libobs takes
// to tear one down, never for a connection attempt. A release still running after that is left to finish
// on its own; the libraries whose code it runs stay loaded for the rest of the process.
void FinishOutputReleases();

} // namespace quintar::rc
