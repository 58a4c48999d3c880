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
  // A second call finds the loader started (or stopped) and does nothing.
  loader_.start([this] { load_result_ = run_load_task(); });
  return true;
}

int ModelDetector::run_load_task()
{
  // Ends early at a stop, also one requested before the wait began.
  if (!loader_.wait_until([] { return false; }, delay_) || stop_requested())
    return kLoadOk;
  const int result = load_impl();
  // start() refuses once a stop was requested, so no worker outlives a stop.
  if (result == kLoadOk)
    start();
  return result;
}

void ModelDetector::stop()
{
  Detector::stop();
  loader_.stop();
}

void ModelDetector::wait_loaded()
{
  loader_.join();
}

void ModelDetector::shutdown()
{
  ModelDetector::stop();
}

} // namespace quintar::so
