#pragma once
// Fake subscribers and detectors, a settable clock and a folder model locator for the tests
// of the detection centre and the detectors.

#include "common/util/clock.hpp"
#include "core/detector.hpp"
#include "core/model_load.hpp"
#include "core/subscriber.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace so_test {

// The clock of the code under test: milliseconds since 1970-01-01 UTC, set by the test.
inline std::atomic<int64_t> g_clock_ms{1'700'000'000'123};
inline int64_t test_clock()
{
  return g_clock_ms.load();
}
struct TestClockScope {
  explicit TestClockScope(int64_t ms = 1'700'000'000'123)
  {
    g_clock_ms = ms;
    quintar::set_test_clock(test_clock);
  }
  ~TestClockScope() { quintar::set_test_clock(nullptr); }
  void advance_seconds(int64_t s) { g_clock_ms += s * 1000; }
  int64_t seconds() const { return g_clock_ms.load() / 1000; }
};

// Waits up to a few seconds for pred (checked on every notification and every 5 ms).
inline bool wait_until(const std::function<bool()> &pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct RecordedEvent {
  int32_t type;
  json11::Json payload;
};

class FakeSubscriber : public quintar::so::Subscriber {
public:
  FakeSubscriber(std::string name, int32_t skip = 3) : name_(std::move(name)), skip_(skip) {}

  std::string name() const override { return name_; }
  int32_t skip_frame() const override { return skip_; }
  bool check_alive(int64_t now) override
  {
    checks.push_back(now);
    if (throw_on_check)
      throw std::runtime_error("check failed");
    return alive;
  }
  int32_t on_event(int32_t type, const json11::Json &payload) override
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back({type, payload});
    }
    if (hook)
      hook(type);
    return type == 999 ? 3002 : 7;
  }
  void refresh() override { ++refreshes; }
  bool same_as(const Subscriber *other) const override
  {
    const auto *o = dynamic_cast<const FakeSubscriber *>(other);
    return same && o && o->skip_ == skip_;
  }

  std::vector<RecordedEvent> recorded() const
  {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  size_t count_of(int32_t type) const
  {
    size_t n = 0;
    for (const RecordedEvent &e : recorded())
      n += e.type == type;
    return n;
  }

  std::string name_;
  int32_t skip_;
  bool same = false;
  bool alive = true;
  bool throw_on_check = false;
  int refreshes = 0;
  std::vector<int64_t> checks;
  std::function<void(int32_t)> hook;
  mutable std::mutex mutex;
  std::vector<RecordedEvent> events;
};

// A detector whose detect records the pictures it is given.
class FakeDetector : public quintar::so::Detector {
public:
  explicit FakeDetector(bool start_on_initialize = true, bool initialize_result = true)
      : start_on_initialize_(start_on_initialize), initialize_result_(initialize_result)
  {
  }
  ~FakeDetector() override { stop(); }

  bool initialize() override
  {
    ++initialized;
    if (start_on_initialize_)
      start();
    return initialize_result_;
  }
  // The result: a toy result without toys whose width counts the detections.
  bool detect(cv::Mat picture, int factor, quintar::so::DetectResult &result) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    sizes.push_back(picture.size());
    factors.push_back(factor);
    pictures.push_back(picture);
    quintar::so::ToyResult counted;
    counted.width = static_cast<int32_t>(sizes.size());
    counted.factor = factor;
    result = quintar::so::DetectResult(std::move(counted));
    return true;
  }
  size_t detections() const
  {
    std::lock_guard<std::mutex> lock(mutex);
    return sizes.size();
  }

  bool start_on_initialize_;
  bool initialize_result_;
  int initialized = 0;
  mutable std::mutex mutex;
  std::vector<cv::Size> sizes;
  std::vector<int> factors;
  std::vector<cv::Mat> pictures;
};

// Model files from one folder of the generated test sets.
inline quintar::so::ModelLocator folder_locator(const std::string &folder)
{
  return [folder](const std::string &relative) -> std::string {
    const std::string path = folder + "/" + relative;
    return std::filesystem::exists(path) ? path : std::string();
  };
}

} // namespace so_test
