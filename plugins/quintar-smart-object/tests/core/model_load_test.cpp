// The delayed background load of the model detectors against stops at every moment, with
// loads the test controls.

#include "core/model_load.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace quintar::so;
using namespace so_test;
using namespace std::chrono_literals;

namespace {

// A load the test holds until it lets it go.
class Gate {
public:
  void open()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void pass()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  bool wait_entered(std::chrono::milliseconds timeout = 5s)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return entered_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  bool entered_ = false;
};

class LoadingDetector : public ModelDetector {
public:
  LoadingDetector(std::chrono::milliseconds delay, int result, Gate *gate = nullptr)
      : ModelDetector(delay, {}), result_(result), gate_(gate)
  {
  }
  ~LoadingDetector() override { shutdown(); }

  int load_impl() override
  {
    ++loads;
    if (gate_)
      gate_->pass();
    return result_;
  }
  bool detect(cv::Mat, int, DetectResult &result) override
  {
    result = DetectResult(ToyResult{});
    return true;
  }

  std::atomic<int> loads{0};
  int result_;
  Gate *gate_;
};

} // namespace

TEST(ModelLoad, LoadsAfterTheDelayAndStartsTheWorker)
{
  LoadingDetector d(0ms, kLoadOk);
  EXPECT_FALSE(d.is_running());
  EXPECT_TRUE(d.initialize());
  d.wait_loaded();
  EXPECT_EQ(d.load_result(), 0);
  EXPECT_EQ(d.loads, 1);
  EXPECT_TRUE(d.is_running());

  // The worker serves subscribers, then stop joins it.
  auto sub = std::make_shared<FakeSubscriber>("s", 0);
  ASSERT_TRUE(d.add_subscriber(sub));
  d.push_picture(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), 1);
  ASSERT_TRUE(wait_until([&] { return sub->count_of(1) == 1; }));
  d.stop();
  EXPECT_FALSE(d.is_running());
  EXPECT_EQ(sub->count_of(11), 1u);
}

TEST(ModelLoad, FailedLoadStartsNoWorker)
{
  for (int result : {kLoadFileMissing, kLoadFailed}) {
    LoadingDetector d(0ms, result);
    d.initialize();
    d.wait_loaded();
    EXPECT_EQ(d.load_result(), result);
    EXPECT_FALSE(d.is_running());
    // Subscribers can still be added; they get no results.
    EXPECT_TRUE(d.add_subscriber(std::make_shared<FakeSubscriber>("s", 0)));
  }
}

TEST(ModelLoad, StopDuringTheWaitEndsItAtOnce)
{
  LoadingDetector d(1h, kLoadOk);
  d.initialize();
  const auto start = std::chrono::steady_clock::now();
  d.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(d.load_result(), 0);
  EXPECT_EQ(d.loads, 0);
  EXPECT_FALSE(d.is_running());
}

TEST(ModelLoad, StopBeforeTheWaitBeginsIsNotLost)
{
  // The stop comes first; the task's wait must see it rather than wait out the hour.
  for (int i = 0; i < 20; ++i) {
    LoadingDetector d(1h, kLoadOk);
    std::thread stopper([&] { d.stop(); });
    d.initialize();
    stopper.join();
    d.wait_loaded();
    EXPECT_EQ(d.loads, 0);
    EXPECT_FALSE(d.is_running());
  }
}

TEST(ModelLoad, StopDuringASlowLoadWaitsAndStartsNoWorker)
{
  Gate gate;
  LoadingDetector d(0ms, kLoadOk, &gate);
  d.initialize();
  ASSERT_TRUE(gate.wait_entered());

  auto stopped = std::async(std::launch::async, [&] { d.stop(); });
  // stop waits for the load in progress.
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  gate.open();
  stopped.get();
  EXPECT_EQ(d.loads, 1);
  EXPECT_EQ(d.load_result(), 0);
  EXPECT_FALSE(d.is_running());
  // start after a stop is refused for good.
  EXPECT_FALSE(d.start());
  EXPECT_FALSE(d.is_running());
}

TEST(ModelLoad, StopRacingTheEndOfTheLoadNeverLeavesAWorker)
{
  for (int i = 0; i < 50; ++i) {
    auto d = std::make_unique<LoadingDetector>(0ms, kLoadOk);
    d->initialize();
    if (i % 2)
      std::this_thread::yield();
    d->stop();
    EXPECT_FALSE(d->is_running());
    d.reset(); // a worker left joinable would abort here
  }
}

TEST(ModelLoad, DestructionWithoutStopWaitsForTheLoad)
{
  Gate gate;
  auto d = std::make_unique<LoadingDetector>(0ms, kLoadOk, &gate);
  d->initialize();
  ASSERT_TRUE(gate.wait_entered());
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.open();
  });
  d.reset();
  opener.join();
}
