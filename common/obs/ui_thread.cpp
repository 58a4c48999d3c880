#include "common/obs/ui_thread.hpp"

#include <obs.h>

#include <atomic>
#include <memory>
#include <thread>

namespace quintar::ui {
namespace {

std::atomic<std::thread::id> g_ui_thread{};

struct WaitedTask {
  const std::function<void()> *fn;
  bool ran = false; // written on the UI thread before obs_queue_task returns to the waiter
};

void run_waited(void *param)
{
  auto *task = static_cast<WaitedTask *>(param);
  mark_ui_thread();
  task->ran = true;
  (*task->fn)();
}

void run_posted(void *param)
{
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(param));
  mark_ui_thread();
  // Work posted while libobs shut down (a filter removed with its source) may reach the UI
  // thread after it has gone; every libobs call would then read its freed core record.
  if (!obs_initialized())
    return;
  (*fn)();
}

} // namespace

void mark_ui_thread()
{
  g_ui_thread.store(std::this_thread::get_id());
}

bool on_ui_thread()
{
  return g_ui_thread.load() == std::this_thread::get_id();
}

bool must_not_wait()
{
  if (on_ui_thread())
    return false;
  if (NoWaitScope::active())
    return true;
  if (gs_get_context() != nullptr || obs_in_task_thread(OBS_TASK_GRAPHICS) ||
      obs_in_task_thread(OBS_TASK_AUDIO))
    return true;
  // The destruction thread's test reads libobs's core record, which exists only while started.
  return obs_initialized() && obs_in_task_thread(OBS_TASK_DESTROY);
}

void post(std::function<void()> fn)
{
  if (!fn)
    return;
  if (on_ui_thread()) {
    fn();
    return;
  }
  obs_queue_task(OBS_TASK_UI, run_posted, new std::function<void()>(std::move(fn)), false);
}

RunResult run_and_wait(const std::function<void()> &fn)
{
  if (on_ui_thread()) {
    if (fn)
      fn();
    return RunResult::Ran;
  }
  if (must_not_wait())
    return RunResult::Refused;
  if (!fn)
    return RunResult::Ran;
  WaitedTask task{&fn};
  obs_queue_task(OBS_TASK_UI, run_waited, &task, true);
  // A waited task has run when obs_queue_task returns, unless nobody handles UI tasks.
  if (!task.ran)
    fn();
  return RunResult::Ran;
}

} // namespace quintar::ui
