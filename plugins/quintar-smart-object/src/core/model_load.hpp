#pragma once
// The delayed background model load shared by the body-part and toy detectors: a load task
// that waits a few seconds (or until the detector is stopped), loads the models and starts
// the detector's worker; a stop wakes the wait and waits for a load in progress.

#include "core/detector.hpp"

#include <obs-module.h>

#include "common/util/worker.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quintar::so {

// Folder of the model files among the plug-in's data files.
inline constexpr char kModelFolder[] = "openvino_model/";

// Finds a data file of the plug-in by its relative name (for example
// "openvino_model/best.xml"); an empty string when there is none.
using ModelLocator = std::function<std::string(const std::string &relative)>;
// A locator over a module's data files (obs_find_module_file).
ModelLocator module_file_locator(obs_module_t *module);

// Load results.
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadFailed = 11;
inline constexpr int kLoadFileMissing = 102;

// A detector whose worker starts once its models are loaded in the background.
class ModelDetector : public Detector {
public:
  // delay: how long after initialize the load begins.
  ModelDetector(std::chrono::milliseconds delay, ModelLocator locate);
  ~ModelDetector() override;

  // Starts the load task and returns true at once.
  bool initialize() override;
  // Detector::stop, then wakes the load task's wait and waits for a load in progress.
  void stop() override;

  // Reads the models; 0 loaded, 102 a model file missing, 11 loading threw. Runs on the load
  // task; the worker is started by the task when this gives 0 and no stop was requested.
  virtual int load_impl() = 0;

  // -1 until a load task has ended, then its result (0 also when a stop ended it unloaded).
  int load_result() const { return load_result_.load(); }
  // Waits for the load task to end (tests).
  void wait_loaded();

protected:
  // The full path of a model file, or empty when missing.
  std::string locate(const std::string &relative) const;
  // Ends the load and the worker; derived destructors call it before their models go.
  void shutdown();

private:
  int run_load_task();

  std::chrono::milliseconds delay_;
  ModelLocator locate_;
  Worker loader_;
  std::atomic<int> load_result_{-1};
};

} // namespace quintar::so
