#include "output_releaser.hpp"

#include "common/platform/dynlib.hpp"
#include "common/platform/thread_name.hpp"
#include "common/util/no_wait.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quintar::rc {

struct PendingRelease {
  obs_output_t *output; // compared only once handed over
  std::shared_ptr<ConnectWatch> watch;
  bool tearingDown = false; // no longer waits for the watch
  bool destroying = false;  // about to let go of the output (libobs then takes it off its list)
  // Still waiting for an attempt that runs (not for a thread that has just ended one). The
  // output is looked at only while the release has not begun to let go of it.
  bool WaitsForAttempt()
  {
    if (tearingDown)
      return false;
    watch->ObserveLocked();
    return watch->WaitsForAttemptLocked();
  }
};

namespace {

// About what libobs needs to tear down a live output (a forced stop and the join of its send
// thread, 0.05 s measured); a connection attempt takes up to its handshake timeout instead.
constexpr std::chrono::milliseconds kExitWait{300};
// How often a release looks at its watch again (a thread that cannot be recognised is given up
// on by the clock, which nothing signals).
constexpr std::chrono::milliseconds kRecheck{50};
// How long a thread of libobs's that raised an ending signal, and whose name is not one of the
// RTMP output's, is waited for: such a thread only has to return, which takes microseconds, but
// it may also be one that lives on (an encoder's), which must not hold a release for ever.
constexpr std::chrono::milliseconds kUnrecognisedWait{2000};
// How long a release thread waits for the "stop" of a live output it stopped, and for the
// thread that raised it to return, before it destroys the output all the same.
constexpr std::chrono::milliseconds kStopWait{5000};
// How long the module's exit waits for the releases to let go of their outputs (each does at once,
// or once a thread it waits for has exited and a live output has stopped), and for the outputs to
// leave libobs's list after that.
constexpr std::chrono::milliseconds kLetGoWait =
    kUnrecognisedWait + kStopWait + std::chrono::milliseconds(1000);
constexpr std::chrono::milliseconds kLeaveWait{1000};
// The RTMP output's connect and send threads, by the first 15 bytes of their names ("rtmp-stream:
// connect_thread", "rtmp-stream: send_thread"), which is what this system keeps of a name.
constexpr const char *kRecognisedThreads[] = {"rtmp-stream: co", "rtmp-stream: se"};
// The signals that end an attempt or report that the output stopped: connected, failed or
// stopped, and libobs's own retry and its success (switched off by the targets, still followed).
constexpr const char *kEndingSignals[] = {"start", "stop", "reconnect", "reconnect_success"};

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

bool OnRecognisedThread()
{
  const std::string name = platform::current_thread_name();
  return std::any_of(std::begin(kRecognisedThreads), std::end(kRecognisedThreads),
                     [&name](const char *prefix) { return name.rfind(prefix, 0) == 0; });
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

// Tells the watches a thread raised ending signals for once that thread has returned from
// libobs's code (thread-local objects go after the thread's function has returned).
struct ThreadExitNotice {
  struct Entry {
    std::weak_ptr<ConnectWatch> watch;
    bool recognised;
  };
  std::vector<Entry> entries;
  ~ThreadExitNotice()
  {
    for (const Entry &entry : entries)
      if (auto watch = entry.watch.lock())
        watch->ThreadExited(entry.recognised);
  }
};
thread_local ThreadExitNotice t_exit_notice;
// Set on the release threads: what libobs signals inside their own calls involves no thread of
// its own.
thread_local bool t_release_thread = false;

// ---- ConnectWatch --------------------------------------------------------------------------

std::shared_ptr<ConnectWatch> ConnectWatch::Attach(obs_output_t *output)
{
  std::shared_ptr<ConnectWatch> watch(new ConnectWatch(output));
  signal_handler_t *handler = obs_output_get_signal_handler(output);
  for (const char *name : kEndingSignals)
    signal_handler_connect(handler, name, OnEndingSignal, watch.get());
  signal_handler_connect(handler, "stop", OnStopSignal, watch.get());
  watch->attached_ = true;
  return watch;
}

ConnectWatch::~ConnectWatch() = default;

std::chrono::milliseconds ConnectWatch::UnrecognisedThreadWait()
{
  return kUnrecognisedWait;
}

void ConnectWatch::Detach()
{
  if (!attached_)
    return;
  attached_ = false;
  signal_handler_t *handler = obs_output_get_signal_handler(output_);
  for (const char *name : kEndingSignals)
    signal_handler_disconnect(handler, name, OnEndingSignal, this);
  signal_handler_disconnect(handler, "stop", OnStopSignal, this);
}

void ConnectWatch::BeginAttempt()
{
  std::lock_guard<std::mutex> lock(Shared().mutex);
  ++attempts_;
  bytesSeen_ = obs_output_get_total_bytes(output_);
  endedUnsignalled_ = false;
}

void ConnectWatch::AttemptRefused()
{
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (attempts_ > ends_)
    --attempts_;
  shared.changed.notify_all();
}

bool ConnectWatch::Settled()
{
  std::lock_guard<std::mutex> lock(Shared().mutex);
  ObserveLocked();
  return SettledLocked();
}

bool ConnectWatch::EndedWithoutSignal()
{
  std::lock_guard<std::mutex> lock(Shared().mutex);
  ObserveLocked();
  return std::exchange(endedUnsignalled_, false);
}

void ConnectWatch::ObserveLocked()
{
  if (ends_ >= attempts_ || abandoned_)
    return;
  // Bytes are sent only over a connection that is up; a count left from an earlier connection
  // of the same output does not grow until the next one is.
  const uint64_t bytes = obs_output_get_total_bytes(output_);
  const bool streams = bytes > bytesSeen_ && obs_output_active(output_);
  bytesSeen_ = bytes;
  if (!streams)
    return;
  ends_ = attempts_;
  unsignalledUntil_ = std::chrono::steady_clock::now() + kUnrecognisedWait;
  endedUnsignalled_ = true;
  Shared().changed.notify_all();
}

bool ConnectWatch::ThreadsRunningLocked() const
{
  const auto now = std::chrono::steady_clock::now();
  return recognised_ > 0 || (unrecognised_ > 0 && now < unrecognisedUntil_) || now < unsignalledUntil_;
}

bool ConnectWatch::SettledLocked() const
{
  return ends_ >= attempts_ && !ThreadsRunningLocked();
}

bool ConnectWatch::WaitsForAttemptLocked() const
{
  return !abandoned_ && ends_ < attempts_ && !ThreadsRunningLocked();
}

bool ConnectWatch::OnOwnThread(const ConnectWatch &watch)
{
  // A stop of an output that is not active signals inside the call: no thread of libobs's is
  // involved.
  return t_release_thread || std::this_thread::get_id() == watch.owner_;
}

void ConnectWatch::OnEndingSignal(void *data, calldata_t *)
{
  auto *watch = static_cast<ConnectWatch *>(data);
  if (!OnOwnThread(*watch))
    watch->Ended();
}

void ConnectWatch::OnStopSignal(void *data, calldata_t *)
{
  auto *watch = static_cast<ConnectWatch *>(data);
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  ++watch->stops_;
  shared.changed.notify_all();
}

void ConnectWatch::Ended()
{
  const bool recognised = OnRecognisedThread();
  Releases &shared = Shared();
  bool park = false;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    const bool ends_attempt = ends_ < attempts_;
    if (ends_attempt)
      ++ends_;
    auto self = shared_from_this();
    auto &entries = t_exit_notice.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const ThreadExitNotice::Entry &entry) { return entry.watch.expired(); }),
                  entries.end());
    auto known = std::find_if(entries.begin(), entries.end(), [&self](const ThreadExitNotice::Entry &entry) {
      return entry.watch.lock() == self;
    });
    if (known == entries.end()) {
      entries.push_back({self, recognised});
      ++(recognised ? recognised_ : unrecognised_);
    }
    if (!recognised)
      unrecognisedUntil_ = std::chrono::steady_clock::now() + kUnrecognisedWait;
    park = ends_attempt && abandoned_;
    shared.changed.notify_all();
  }
  // Abandoned at the module's exit: the output's teardown joins this thread, which would detach
  // itself right after this. It stays here until the process ends.
  while (park)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

void ConnectWatch::ThreadExited(bool recognised)
{
  Releases &shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  --(recognised ? recognised_ : unrecognised_);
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
    shared.pending.push_back(record);
  }
  std::thread([record, video, audio, service, &shared]() {
    t_release_thread = true;
    ConnectWatch &watch = *record->watch;
    bool abandoned = false;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      watch.ObserveLocked();
      while (!watch.SafeToReleaseLocked()) {
        shared.changed.wait_for(lock, kRecheck);
        watch.ObserveLocked();
      }
      record->tearingDown = true;
      abandoned = watch.abandoned_;
      shared.changed.notify_all();
    }
    {
      ui::NoWaitScope no_wait;
      if (!abandoned) {
        // A live output is stopped first, and destroyed once its "stop" came and the thread that
        // raised it has returned: a send thread that lost its connection detaches itself, and
        // the destruction would join it while it ends.
        if (obs_output_active(record->output)) {
          std::unique_lock<std::mutex> lock(shared.mutex);
          const int stops = watch.stops_;
          lock.unlock();
          obs_output_force_stop(record->output);
          lock.lock();
          const auto end = std::chrono::steady_clock::now() + kStopWait;
          while (!(watch.stops_ > stops && watch.SettledLocked() && !obs_output_active(record->output)) &&
                 std::chrono::steady_clock::now() < end)
            shared.changed.wait_for(lock, kRecheck);
        }
        watch.Detach();
      }
      {
        std::lock_guard<std::mutex> lock(shared.mutex);
        record->destroying = true;
        shared.changed.notify_all();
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
  std::unique_lock<std::mutex> lock(shared.mutex);
  const std::vector<std::shared_ptr<PendingRelease>> leaving = shared.pending;
  size_t abandoned = 0;
  for (const auto &release : leaving) {
    if (release->WaitsForAttempt()) {
      release->watch->abandoned_ = true;
      ++abandoned;
    }
  }
  shared.changed.notify_all();
  // The others let go of their outputs at once, or once the thread they wait for has exited and
  // a live output has stopped.
  const auto let_go = [&leaving] {
    return std::all_of(leaving.begin(), leaving.end(),
                       [](const auto &release) { return release->destroying; });
  };
  const auto let_go_end = std::chrono::steady_clock::now() + kLetGoWait;
  while (!let_go() && std::chrono::steady_clock::now() < let_go_end)
    shared.changed.wait_for(lock, kRecheck);
  lock.unlock();
  // libobs takes an output off its list first thing in its destruction.
  const auto leave_end = std::chrono::steady_clock::now() + kLeaveWait;
  while (std::any_of(leaving.begin(), leaving.end(),
                     [](const auto &release) { return Listed(release->output); }) &&
         std::chrono::steady_clock::now() < leave_end)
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
