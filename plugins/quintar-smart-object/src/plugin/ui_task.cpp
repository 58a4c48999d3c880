/*
 * Runs functions on libobs's UI task queue, either waiting for them or posting them and returning.
 * run_on_ui refuses on the graphics thread and calls fn itself when no UI handler ran the task.
 * post_to_ui gives the queue a heap copy, which run_posted deletes after running it.
 */
#include "plugin/ui_task.hpp"

#include <obs.h>

#include <atomic>
#include <memory>

namespace quintar::so {
namespace {

struct WaitedTask {
  const std::function<void()> *fn;
  std::atomic<bool> ran{false};
};

void run_waited(void *param)
{
  auto *task = static_cast<WaitedTask *>(param);
  task->ran = true;
  (*task->fn)();
}

void run_posted(void *param)
{
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(param));
  (*fn)();
}

} // namespace

bool on_graphics_thread()
{
  return obs_in_task_thread(OBS_TASK_GRAPHICS);
}

bool run_on_ui(const std::function<void()> &fn)
{
  if (on_graphics_thread())
    return false;
  WaitedTask task{&fn};
  obs_queue_task(OBS_TASK_UI, run_waited, &task, true);
  // A waited task has run when obs_queue_task returns, unless nobody handles UI tasks.
  if (!task.ran)
    fn();
  return true;
}

void post_to_ui(std::function<void()> fn)
{
  auto *copy = new std::function<void()>(std::move(fn));
  obs_queue_task(OBS_TASK_UI, run_posted, copy, false);
}

} // namespace quintar::so
