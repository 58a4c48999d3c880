#include "output_releaser.hpp"

#include "common/platform/dynlib.hpp"
#include "common/platform/thread_name.hpp"
#include "common/util/no_wait.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quintar::rc {

struct PendingRelease {
  obs_output_t *output; // compared only once handed over
  std::shared_ptr<ConnectWatch> watch;
  bool tearingDown = false;
  // Still waiting for an attempt that runs (not for a thread that has just ended one).
  bool WaitsForAttempt() const { return !tearingDown && watch->WaitsForAttemptLocked(); }
};

namespace {

// About what libobs needs to tear down a live output (a forced stop and the join of its send
// thread, 0.05 s measured); a connection attempt takes up to its handshake timeout instead.
constexpr std::chrono::milliseconds kExitWait{300};
// How often a release waiting for an output that reconnects looks at it again.
constexpr std::chrono::milliseconds kRecheck{50};
// How long the module's exit waits for abandoned outputs to leave libobs's list (their teardown
// begins at once; libobs destroys what is still listed when it shuts down).
constexpr std::chrono::milliseconds kLeaveWait{1000};
// libobs's RTMP connect threads call themselves "rtmp-stream: connect_thread"; this system keeps
// the first 15 bytes of a thread's name.
constexpr char kConnectThreadPrefix[] = "rtmp-stream: co";
// The signals an RTMP connect thread raises as its attempt ends: connected, failed, failed and
// retrying, connected again.
constexpr const char *kAttemptEndSignals[] = {"start", "stop", "reconnect", "reconnect_success"};

// Shared with the release threads, which may outlive the module's exit: never destroyed. Its
// lock also guards the state of every ConnectWatch.
struct Releases {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<PendingRelease>> pending;
};

Releases &Shared()
{
  static Releases *releases = new Releases;
  return *releases;
}

bool OnConnectThread()
{
  return platform::current_thread_name().rfind(kConnectThreadPrefix, 0) == 0;
}

bool Listed(obs_output_t *output)
{
  struct Find {
    obs_output_t *output;
    bool found;
  } find{output, false};
  obs_enum_outputs(
      [](void *data, obs_output_t *listed) {
        auto *f = static_cast<Find *>(data);
        f->found = f->found || listed == f->output;
        return !f->found;
      },
      &find);
  return find.found;
}

} // namespace

// Tells the watches of the attempts a connect thread ended once that thread has returned from
// libobs's code (thread-local objects go after the thread's function has returned).
struct ThreadExitNotice {
  std::vector<std::shared_ptr<ConnectWatch>> watches;
  ~ThreadExitNotice()
  {
    for (const auto &watch : watches)
      watch->ThreadExited();
  }
};
thread_local ThreadExitNotice t_exit_notice;

// ---- ConnectWatch --------------------------------------------------------------------------

std::shared_ptr<ConnectWatch> ConnectWatch::Attach(obs_output_t *output)
{
  std::shared_ptr<ConnectWatch> watch(new ConnectWatch(output));
  signal_handler_t *handler = obs_output_get_signal_handler(output);
  for (const char *name : kAttemptEndSignals)
    signal_handler_connect(handler, name, OnAttemptEnd, watch.get());
  watch->attached_ = true;
  return watch;
}

ConnectWatch::~ConnectWatch() = default;

void ConnectWatch::Detach()
{
  if (!attached_)
    return;
  attached_ = false;
  signal_handler_t *handler = obs_output_get_signal_handler(output_);
  for (const char *name : kAttemptEndSignals)
    signal_handler_disconnect(handler, name, OnAttemptEnd, this);
}

void ConnectWatch::SetStarted(bool started)
{
  std::lock_guard<std::mutex> lock(Shared().mutex);
  started_ = started;
}

bool ConnectWatch::Settled() const
{
  std::lock_guard<std::mutex> lock(Shared().mutex);
  return SettledLocked();
}

bool ConnectWatch::SettledLocked() const
{
  return alive_ == 0 && (!started_ || ends_ > 0);
}

bool ConnectWatch::WaitsForAttemptLocked() const
{
  return alive_ == 0 && !SafeToReleaseLocked();
}

bool ConnectWatch::SafeToReleaseLocked() const
{
  // One that waits to reconnect starts another attempt later: released right after one ended.
  return abandoned_ || (SettledLocked() && (!obs_output_reconnecting(output_) || ends_ > endsAtHandOver_));
}

void ConnectWatch::OnAttemptEnd(void *data, calldata_t *)
{
  if (OnConnectThread())
    static_cast<ConnectWatch *>(data)->AttemptEnded();
}

void ConnectWatch::AttemptEnded()
{
  Releases &shared = Shared();
  bool park = false;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    ++ends_;
    auto &watches = t_exit_notice.watches;
    if (std::find(watches.begin(), watches.end(), shared_from_this()) == watches.end()) {
      watches.push_back(shared_from_this());
      ++alive_;
    }
    park = abandoned_;
    shared.changed.notify_all();
  }
  // Abandoned at the module's exit: the output's teardown joins this thread, which would detach
  // itself right after this. It stays here until the process ends.
  while (park)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

void ConnectWatch::ThreadExited()
{
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  --alive_;
  shared.changed.notify_all();
}

// ---- OutputReleaser ------------------------------------------------------------------------

OutputReleaser &OutputReleaser::Instance()
{
  static OutputReleaser releaser;
  return releaser;
}

void OutputReleaser::Release(obs_output_t *output, obs_encoder_t *video, obs_encoder_t *audio,
                             obs_service_t *service, std::shared_ptr<ConnectWatch> watch)
{
  // A release thread still runs this library's code after it has counted itself out, and the
  // module's exit may return the moment it has: once one has started, the library stays mapped.
  static std::once_flag keep_mapped;
  std::call_once(keep_mapped, [] {
    platform::keep_library_loaded(reinterpret_cast<const void *>(&FinishOutputReleases));
  });
  if (!watch)
    watch = ConnectWatch::Attach(output); // nothing known of its attempts: none is waited for
  Releases &shared = Shared();
  auto record = std::make_shared<PendingRelease>(PendingRelease{output, std::move(watch)});
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    record->watch->endsAtHandOver_ = record->watch->ends_;
    shared.pending.push_back(record);
  }
  std::thread([record, video, audio, service, &shared]() {
    ConnectWatch &watch = *record->watch;
    bool abandoned = false;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      while (!watch.SafeToReleaseLocked())
        shared.changed.wait_for(lock, kRecheck);
      record->tearingDown = true;
      abandoned = watch.abandoned_;
      shared.changed.notify_all();
    }
    {
      ui::NoWaitScope no_wait;
      if (!abandoned) {
        // The output's teardown does not stop the thread that waits to reconnect: stopped first.
        if (obs_output_reconnecting(record->output))
          obs_output_force_stop(record->output);
        watch.Detach();
      }
      obs_output_release(record->output);
      obs_encoder_release(video);
      obs_encoder_release(audio);
      obs_service_release(service);
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.pending.erase(std::find(shared.pending.begin(), shared.pending.end(), record));
    shared.changed.notify_all();
  }).detach();
}

bool OutputReleaser::WaitIdle(std::chrono::milliseconds timeout, bool attempts_too)
{
  Releases &shared = Shared();
  std::unique_lock<std::mutex> lock(shared.mutex);
  auto idle = [&shared, attempts_too] {
    return std::all_of(shared.pending.begin(), shared.pending.end(), [attempts_too](const auto &release) {
      return !attempts_too && release->WaitsForAttempt();
    });
  };
  // Whether an output reconnects is not signalled: looked at again now and then.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!idle()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end)
      return false;
    shared.changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, kRecheck));
  }
  return true;
}

size_t OutputReleaser::Pending() const
{
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.pending.size();
}

size_t OutputReleaser::AbandonAttempts()
{
  Releases &shared = Shared();
  std::vector<obs_output_t *> leaving;
  size_t abandoned = 0;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (const auto &release : shared.pending) {
      leaving.push_back(release->output);
      if (release->WaitsForAttempt()) {
        release->watch->abandoned_ = true;
        ++abandoned;
      }
    }
    shared.changed.notify_all();
  }
  // Every teardown has begun (or is about to): none of these outputs is left for libobs's own
  // shutdown to destroy a second time.
  const auto end = std::chrono::steady_clock::now() + kLeaveWait;
  while (std::any_of(leaving.begin(), leaving.end(), Listed) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return abandoned;
}

void FinishOutputReleases()
{
  OutputReleaser &releaser = OutputReleaser::Instance();
  releaser.WaitIdle(kExitWait, false);
  const size_t abandoned = releaser.AbandonAttempts();
  if (releaser.Pending() == 0)
    return;
  blog(LOG_INFO,
       "[obs-relaycast] %zu output release(s) still waiting on the network at exit (%zu attempt(s))",
       releaser.Pending(), abandoned);
  // What the waiting threads run: this plug-in's code (kept since the first release) and the RTMP
  // output's module.
  obs_module_t *outputs = obs_get_module("obs-outputs");
  const char *path = outputs ? obs_get_module_binary_path(outputs) : nullptr;
  if (auto library = path ? platform::DynamicLibrary::open(path) : nullptr)
    platform::keep_library_loaded(library->symbol("obs_module_load"));
}

} // namespace quintar::rc
