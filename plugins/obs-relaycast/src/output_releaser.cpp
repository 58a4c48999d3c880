#include "output_releaser.hpp"

#include "common/platform/dynlib.hpp"
#include "common/util/no_wait.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quintar::rc {

namespace {

// About what libobs needs to tear down a live output (a forced stop and the join of its send
// thread, 0.05 s measured); a connection attempt takes up to its handshake timeout instead.
constexpr std::chrono::milliseconds kExitWait{300};

// Shared with the release threads, which may outlive the module's exit: never destroyed.
struct Releases {
  std::mutex mutex;
  std::condition_variable idle;
  size_t pending = 0;
  size_t attempts = 0; // of pending: releases of outputs that were still connecting
};

Releases &Shared()
{
  static Releases *releases = new Releases;
  return *releases;
}

} // namespace

OutputReleaser &OutputReleaser::Instance()
{
  static OutputReleaser releaser;
  return releaser;
}

void OutputReleaser::Release(obs_output_t *output, obs_encoder_t *video, obs_encoder_t *audio,
                             obs_service_t *service, bool attempting)
{
  // A release thread still runs this library's code after it has counted itself out, and the
  // module's exit may return the moment it has: once one has started, the library stays mapped.
  static std::once_flag keep_mapped;
  std::call_once(keep_mapped,
                 [] { platform::keep_library_loaded(reinterpret_cast<const void *>(&FinishOutputReleases)); });
  Releases &shared = Shared();
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    ++shared.pending;
    if (attempting)
      ++shared.attempts;
  }
  std::thread([output, video, audio, service, attempting, &shared]() {
    {
      ui::NoWaitScope no_wait;
      obs_output_release(output);
      obs_encoder_release(video);
      obs_encoder_release(audio);
      obs_service_release(service);
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.pending;
    if (attempting)
      --shared.attempts;
    shared.idle.notify_all();
  }).detach();
}

bool OutputReleaser::WaitIdle(std::chrono::milliseconds timeout, bool attempts_too)
{
  Releases &shared = Shared();
  std::unique_lock<std::mutex> lock(shared.mutex);
  return shared.idle.wait_for(lock, timeout, [&shared, attempts_too] {
    return shared.pending == (attempts_too ? 0 : shared.attempts);
  });
}

size_t OutputReleaser::Pending() const
{
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.pending;
}

void FinishOutputReleases()
{
  OutputReleaser &releaser = OutputReleaser::Instance();
  releaser.WaitIdle(kExitWait, false);
  if (releaser.Pending() == 0)
    return;
  blog(LOG_INFO, "[obs-relaycast] %zu output release(s) still waiting on the network at exit",
       releaser.Pending());
  // What the waiting threads run: this plug-in's code (kept since the first release) and the RTMP
  // output's module.
  obs_module_t *outputs = obs_get_module("obs-outputs");
  const char *path = outputs ? obs_get_module_binary_path(outputs) : nullptr;
  if (auto library = path ? platform::DynamicLibrary::open(path) : nullptr)
    platform::keep_library_loaded(library->symbol("obs_module_load"));
}

} // namespace quintar::rc
