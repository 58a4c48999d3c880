#include "core/model_load.hpp"

#include <util/bmem.h>

namespace quintar::so {

ModelLocator module_file_locator(obs_module_t *module)
{
  return [module](const std::string &relative) -> std::string {
    if (!module)
      return {};
    char *path = obs_find_module_file(module, relative.c_str());
    if (!path)
      return {};
    std::string found(path);
    bfree(path);
    return found;
  };
}

ModelDetector::ModelDetector(std::chrono::milliseconds delay, ModelLocator locate)
    : delay_(delay), locate_(std::move(locate))
{
}

ModelDetector::~ModelDetector()
{
  shutdown();
}

std::string ModelDetector::locate(const std::string &relative) const
{
  return locate_ ? locate_(relative) : std::string();
}

bool ModelDetector::initialize()
{
  std::lock_guard<std::mutex> lock(future_mutex_);
  if (load_future_.valid())
    return true;
  load_future_ = std::async(std::launch::async, [this] { return run_load_task(); });
  return true;
}

int ModelDetector::run_load_task()
{
  int result = kLoadOk;
  {
    std::unique_lock<std::mutex> lock(load_mutex_);
    // The predicate sees a stop that came before the wait began.
    load_cv_.wait_for(lock, delay_, [this] { return stop_requested(); });
    if (!stop_requested()) {
      result = load_impl();
      // start() refuses once a stop was requested, so no worker outlives a stop.
      if (result == kLoadOk)
        start();
    }
  }
  load_result_ = result;
  return result;
}

void ModelDetector::stop()
{
  Detector::stop();
  {
    // Ordered after the stop flag: a task between its test and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(load_mutex_);
  }
  load_cv_.notify_all();
  wait_loaded();
}

void ModelDetector::wait_loaded()
{
  std::lock_guard<std::mutex> lock(future_mutex_);
  if (!load_future_.valid())
    return;
  load_future_.wait();
  // The result is stored after the models: reading it orders the models before the caller
  // in a way thread checkers see too (the future's own wait may be a bare futex).
  (void)load_result_.load();
}

void ModelDetector::shutdown()
{
  ModelDetector::stop();
}

} // namespace quintar::so
