#pragma once
// libobs running inside a test process: started once per test binary by the shared main
// (link castkit-testing-obs-main, or use castkit_add_test(... OBS)).

#include <obs.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace castkit::testing {

struct LogLine {
  int level;
  std::string text;
};

class ObsHost {
public:
  static constexpr uint32_t kCanvasWidth = 640;
  static constexpr uint32_t kCanvasHeight = 360;

  static ObsHost &instance();

  // Starts libobs (X11/EGL, OpenGL, the canvas above, 48 kHz stereo). Returns false with a
  // reason in error() when it cannot start.
  bool start();
  // Releases the output channels, shuts libobs down and reports whether every libobs
  // allocation was returned (leaks are written to stderr).
  bool shutdown();
  bool started() const { return started_; }
  const std::string &error() const { return error_; }

  // ---- captured log -------------------------------------------------------------------
  std::vector<LogLine> log() const;
  void clear_log();
  bool log_contains(std::string_view text) const;
  size_t log_count(std::string_view text) const;
  // Every captured line, one per line (for a failure's message).
  std::string log_text() const;
  // Waits until a captured line contains text (checked every few milliseconds).
  bool wait_for_log(std::string_view text, std::chrono::milliseconds timeout) const;

  // ---- UI thread ----------------------------------------------------------------------
  // The thread that started libobs is the UI thread: obs_queue_task(OBS_TASK_UI, ...) from it
  // runs at once; from any other thread the task waits in a queue that the test drains.
  size_t drain_ui_tasks();
  // Drains repeatedly until pred() is true or the time runs out.
  bool drain_ui_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout);
  size_t pending_ui_tasks() const;

  // ---- modules ------------------------------------------------------------------------
  // Opens and initialises a plug-in module from a file (never loads OBS's own plug-ins).
  // data_dir may be empty. Returns null and logs the reason when it fails.
  obs_module_t *load_module(const std::string &path, const std::string &data_dir = {});
  // Runs obs_post_load_modules() (each module's obs_module_post_load).
  void post_load();

  // ---- rendering ----------------------------------------------------------------------
  // Waits until the graphics thread has rendered n more frames.
  bool wait_frames(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // libobs's count of live allocations; settled_allocs() first lets the graphics thread and
  // the destruction queue finish releasing what was released (use it for balance checks).
  long allocs() const;
  long settled_allocs();

private:
  ObsHost() = default;
  static void log_handler(int level, const char *format, va_list args, void *param);
  static void ui_task_handler(obs_task_t task, void *param, bool wait);

  bool started_ = false;
  std::string error_;
  mutable std::mutex log_mutex_;
  std::vector<LogLine> log_;
};

// The video settings libobs runs with here (OpenGL, 30 fps, NV12, 709 partial range, GPU
// conversion, bicubic scaling) for a canvas of width x height.
obs_video_info canvas_video_info(uint32_t width, uint32_t height);

// Whether the shared library at path (a link to it counts) is loaded in this process; opens
// nothing.
bool library_loaded(const std::string &path);

// Directory of the running test binary's build tree and of the sources (set by CTest).
std::string binary_dir();
std::string source_dir();

} // namespace castkit::testing
