#include "stream_control.hpp"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/platform.h>

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace castkit::testing {
namespace {

constexpr uint64_t kPollIntervalNs = 100'000'000;

// Touched by the UI thread (the front-end event) and the video thread (the tick) only.
struct StreamControl {
  std::string file;
  std::atomic<bool> loaded{false};
  uint64_t last_poll_ns = 0;
  bool start_requested = false;
  bool stop_requested = false;
  bool quit_requested = false;
};

// Static: a front-end event or tick that comes late still finds it.
StreamControl control;
bool watching = false;

void start_stream(void *)
{
  blog(LOG_INFO, "[castkit-fake-cameras] starting OBS's stream");
  obs_frontend_streaming_start();
}

void stop_stream(void *)
{
  blog(LOG_INFO, "[castkit-fake-cameras] stopping OBS's stream");
  obs_frontend_streaming_stop();
}

// Closes OBS's main window as its close button would. OBS 29's SIGINT handler closes the window
// from inside the signal handler, which can deadlock in Xlib or crash when the signal lands while
// the UI thread is drawing; a close on the UI thread cannot.
void close_main_window(void *)
{
  blog(LOG_INFO, "[castkit-fake-cameras] closing OBS's main window");
  if (auto *window = static_cast<QWidget *>(obs_frontend_get_main_window()))
    window->close();
}

void on_frontend_event(enum obs_frontend_event event, void *param)
{
  if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING)
    static_cast<StreamControl *>(param)->loaded = true;
  else if (event == OBS_FRONTEND_EVENT_EXIT)
    obs_frontend_remove_event_callback(on_frontend_event, param);
}

// On the video thread: a short read of a small file at most ten times a second; the front-end
// calls themselves run on the UI thread.
void on_tick(void *param, float)
{
  auto *c = static_cast<StreamControl *>(param);
  if (!c->loaded || c->quit_requested)
    return;
  const uint64_t now = os_gettime_ns();
  if (now - c->last_poll_ns < kPollIntervalNs)
    return;
  c->last_poll_ns = now;

  std::ifstream in(c->file);
  std::string word;
  if (!(in >> word))
    return;
  if (word == "start" && !c->start_requested) {
    c->start_requested = true;
    obs_queue_task(OBS_TASK_UI, start_stream, nullptr, false);
  } else if (word == "stop" && !c->stop_requested) {
    c->stop_requested = true;
    obs_queue_task(OBS_TASK_UI, stop_stream, nullptr, false);
  } else if (word == "quit") {
    c->quit_requested = true;
    obs_queue_task(OBS_TASK_UI, close_main_window, nullptr, false);
  }
}

} // namespace

void stream_control_load()
{
  const char *file = std::getenv(kStreamRequestFileEnv);
  if (!file || !*file)
    return;
  control.file = file;
  watching = true;
  obs_frontend_add_event_callback(on_frontend_event, &control);
  obs_add_tick_callback(on_tick, &control);
  blog(LOG_INFO, "[castkit-fake-cameras] stream requests read from %s", file);
}

void stream_control_unload()
{
  if (!watching)
    return;
  obs_remove_tick_callback(on_tick, &control);
  watching = false;
}

} // namespace castkit::testing
