/*
 * Hosts one libobs instance per process for tests through the ObsHost singleton. start brings
 * libobs up on X11 with EGL, a fixed canvas and 48 kHz stereo audio. It captures every log line,
 * counts rendered frames, and routes UI tasks from other threads into a queue that the starting
 * thread runs through drain_ui_tasks or drain_ui_until. shutdown tears libobs down in a fixed
 * order and reports as leaks the allocations libobs's allocator still counts. The free functions
 * give the video settings and the build and source folders.
 */
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"

#include <obs-nix-platform.h>
#include <util/base.h>
#include <util/bmem.h>

#include <dlfcn.h>
#include <link.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace castkit::testing {
namespace {

// A queued UI task; done points at the waiting caller's flag and is null when the caller does not
// wait.
struct UiTask {
  obs_task_t task;
  void *param;
  bool wait;
  bool *done;
};

std::mutex ui_mutex;
std::condition_variable ui_cv;
std::deque<UiTask> ui_queue;
// Set by start; tasks requested from this thread run inline instead of being queued.
std::thread::id ui_thread;

void on_frame(void *param, uint32_t, uint32_t)
{
  auto *counter = static_cast<std::atomic<long> *>(param);
  counter->fetch_add(1);
}

// Incremented once per rendered frame by on_frame, which receives its address as the callback
// parameter.
std::atomic<long> frame_counter{0};

// libobs unloads its graphics module (which unloads the GL driver) and every plug-in when it
// shuts down; what an unloaded library still held in its globals then looks leaked, and the
// report cannot even name the code. Under AddressSanitizer every library that is not ours stays
// mapped until the process ends, so the leak check at exit sees their globals as they are. Our
// own plug-ins are unloaded as in OBS: what they still hold after their unload is a leak.
void keep_third_party_libraries_mapped()
{
#if defined(__SANITIZE_ADDRESS__)
  std::vector<std::string> names;
  // Collects the path of each loaded object, skipping the entry with an empty name.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *out) {
        if (info->dlpi_name && info->dlpi_name[0])
          static_cast<std::vector<std::string> *>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  const std::string ours = binary_dir() + "/";
  for (auto &name : names)
    if (name.compare(0, ours.size(), ours) != 0)
      dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// A source destroyed on libobs's destruction thread releases its filters and items there, which
// queues their destruction behind the wait obs_shutdown does: a filter released by its camera,
// released by its scene, may then never be destroyed. Wait until a round frees nothing more.
void settle_destruction()
{
  // At most 16 rounds; a round that leaves the allocation count unchanged ends the loop.
  for (int round = 0; round < 16; ++round) {
    const long before = bnum_allocs();
    obs_wait_for_destroy_queue();
    if (bnum_allocs() == before)
      break;
  }
}

} // namespace

ObsHost &ObsHost::instance()
{
  static ObsHost host;
  return host;
}

void ObsHost::log_handler(int level, const char *format, va_list args, void *param)
{
  auto *self = static_cast<ObsHost *>(param);
  char buffer[8192];
  va_list copy;
  // Formats from a copy so the caller's va_list is left unconsumed; longer messages are cut to fit
  // the 8192-byte buffer.
  va_copy(copy, args);
  int n = vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  if (n < 0)
    return;
  if (std::getenv("CASTKIT_TEST_VERBOSE"))
    fprintf(stderr, "[obs %d] %s\n", level, buffer);
  std::lock_guard lock(self->log_mutex_);
  self->log_.push_back({level, buffer});
}

void ObsHost::ui_task_handler(obs_task_t task, void *param, bool wait)
{
  // Running inline on the UI thread avoids a wait that only this thread could end.
  if (std::this_thread::get_id() == ui_thread) {
    task(param);
    return;
  }
  bool done = false;
  std::unique_lock lock(ui_mutex);
  // done lives in this stack frame, which stays valid because a waiting caller blocks here until
  // the drain sets it.
  ui_queue.push_back({task, param, wait, wait ? &done : nullptr});
  ui_cv.notify_all();
  if (wait)
    ui_cv.wait(lock, [&] { return done; });
}

size_t ObsHost::drain_ui_tasks()
{
  size_t count = 0;
  for (;;) {
    UiTask t;
    {
      std::lock_guard lock(ui_mutex);
      if (ui_queue.empty())
        break;
      t = ui_queue.front();
      ui_queue.pop_front();
    }
    // Each task runs outside the lock, so it may queue further tasks; the loop keeps going until
    // the queue is empty, those included.
    t.task(t.param);
    ++count;
    if (t.done) {
      // Set under ui_mutex so the waiter's predicate sees it.
      std::lock_guard lock(ui_mutex);
      *t.done = true;
      ui_cv.notify_all();
    }
  }
  return count;
}

bool ObsHost::drain_ui_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain_ui_tasks();
    if (pred())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::unique_lock lock(ui_mutex);
    // Sleeps up to 5 ms but wakes early when a task is queued.
    ui_cv.wait_for(lock, std::chrono::milliseconds(5), [] { return !ui_queue.empty(); });
  }
}

size_t ObsHost::pending_ui_tasks() const
{
  std::lock_guard lock(ui_mutex);
  return ui_queue.size();
}

bool ObsHost::start()
{
  if (started_)
    return true;
  // Checked up front so the error names what is missing instead of a generic startup failure.
  if (!std::getenv("DISPLAY")) {
    error_ = "no DISPLAY: libobs needs an X server (run the test under xvfb-run)";
    return false;
  }
  ui_thread = std::this_thread::get_id();
  // Installed before obs_startup so its messages are captured and can be appended to error_ on
  // failure.
  base_set_log_handler(&ObsHost::log_handler, this);
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  if (!obs_startup("en-US", nullptr, nullptr)) {
    // What libobs logged says why (no display, a failed subsystem).
    error_ = "obs_startup failed";
    for (const LogLine &line : log())
      error_ += "\n  " + line.text;
    return false;
  }
  obs_set_ui_task_handler(&ObsHost::ui_task_handler);

  obs_video_info ovi = canvas_video_info(kCanvasWidth, kCanvasHeight);
  int rv = obs_reset_video(&ovi);
  if (rv != OBS_VIDEO_SUCCESS) {
    error_ = "obs_reset_video failed with " + std::to_string(rv);
    // Undoes obs_startup and leaves started_ false, so a later start can try again.
    obs_shutdown();
    return false;
  }
  obs_audio_info oai{48000, SPEAKERS_STEREO};
  if (!obs_reset_audio(&oai)) {
    error_ = "obs_reset_audio failed";
    obs_shutdown();
    return false;
  }
  obs_add_main_render_callback(on_frame, &frame_counter);
  started_ = true;
  return true;
}

bool ObsHost::shutdown()
{
  if (!started_)
    return true;
  // Runs pending tasks first, then clears every output channel so their references are released
  // before the render callback is removed and destruction settles.
  drain_ui_tasks();
  for (int ch = 0; ch < MAX_CHANNELS; ++ch)
    obs_set_output_source(ch, nullptr);
  obs_remove_main_render_callback(on_frame, &frame_counter);
  settle_destruction();
  keep_third_party_libraries_mapped();
  obs_shutdown();
  // Tasks queued during obs_shutdown are run too, before the allocation count is taken.
  drain_ui_tasks();
  release_proc_recorders();
  started_ = false;
  long left = bnum_allocs();
  // Any allocation left in libobs's counter after shutdown is reported and makes shutdown return
  // false.
  if (left != 0) {
    fprintf(stderr, "libobs memory leaks: %ld allocations not freed\n", left);
    return false;
  }
  return true;
}

std::vector<LogLine> ObsHost::log() const
{
  std::lock_guard lock(log_mutex_);
  return log_;
}

void ObsHost::clear_log()
{
  std::lock_guard lock(log_mutex_);
  log_.clear();
}

bool ObsHost::log_contains(std::string_view text) const
{
  return log_count(text) > 0;
}

std::string ObsHost::log_text() const
{
  std::lock_guard lock(log_mutex_);
  std::string text;
  for (const auto &l : log_)
    text += l.text + "\n";
  return text;
}

size_t ObsHost::log_count(std::string_view text) const
{
  std::lock_guard lock(log_mutex_);
  size_t n = 0;
  for (auto &l : log_)
    if (l.text.find(text) != std::string::npos)
      ++n;
  return n;
}

bool ObsHost::wait_for_log(std::string_view text, std::chrono::milliseconds timeout) const
{
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!log_contains(text)) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

obs_module_t *ObsHost::load_module(const std::string &path, const std::string &data_dir)
{
  obs_module_t *module = nullptr;
  int rv = obs_open_module(&module, path.c_str(), data_dir.empty() ? nullptr : data_dir.c_str());
  if (rv != MODULE_SUCCESS) {
    fprintf(stderr, "obs_open_module(%s) failed: %d\n", path.c_str(), rv);
    return nullptr;
  }
  if (!obs_init_module(module)) {
    fprintf(stderr, "obs_init_module(%s) failed\n", path.c_str());
    return nullptr;
  }
  return module;
}

void ObsHost::post_load()
{
  obs_post_load_modules();
}

bool ObsHost::wait_frames(int n, std::chrono::milliseconds timeout)
{
  // The target is relative to the current count, so frames rendered before the call do not count.
  long target = frame_counter.load() + n;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (frame_counter.load() < target) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

long ObsHost::allocs() const
{
  return bnum_allocs();
}

long ObsHost::settled_allocs()
{
  // Waiting two frames, emptying the destroy queue and draining UI tasks lets releases finishing
  // on other threads land before counting.
  wait_frames(2);
  obs_wait_for_destroy_queue();
  drain_ui_tasks();
  return bnum_allocs();
}

obs_video_info canvas_video_info(uint32_t width, uint32_t height)
{
  obs_video_info ovi{};
  ovi.graphics_module = "libobs-opengl.so.1";
  ovi.fps_num = 30;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = width;
  ovi.base_height = ovi.output_height = height;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.adapter = 0;
  ovi.gpu_conversion = true;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  return ovi;
}

bool library_loaded(const std::string &path)
{
  // RTLD_NOLOAD never loads the library; dlclose drops the reference that a successful lookup
  // added.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle)
    dlclose(handle);
  return handle != nullptr;
}

std::string binary_dir()
{
  const char *v = std::getenv("CASTKIT_BINARY_DIR");
  // The environment variable overrides the folder compiled into the build.
  return v ? v : CASTKIT_DEFAULT_BINARY_DIR;
}

std::string source_dir()
{
  const char *v = std::getenv("CASTKIT_SOURCE_DIR");
  return v ? v : CASTKIT_DEFAULT_SOURCE_DIR;
}

} // namespace castkit::testing
