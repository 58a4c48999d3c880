// The smart-object filter on a 1080p camera: libobs's graphics-thread time per frame (the whole
// frame on the graphics thread, the filter's read-back with it) over 120 frames while a page
// is subscribed to body parts, as a ratio to the same frames passed through with nobody
// subscribed, in alternating phases. The detector stands in for a model that takes 40 ms.
// libobs needs an X display (scripts/bench starts one).
#include "core/detection_center.hpp"
#include "plugin/camera_helper.hpp"
#include "plugin/smart_object_filter.hpp"

#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/frame_time.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/ratio_bench.hpp"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace ct = castkit::testing;
namespace so = quintar::so;

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 120;

// Counts only non-empty pictures, with an atomic counter that main reads at the end; detection
// itself is just the 40 ms sleep.
class SlowDetector : public so::Detector {
public:
  ~SlowDetector() override { stop(); }
  bool initialize() override { return start(); }
  bool detect(cv::Mat picture, int, so::DetectResult &) override
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    analysed += picture.empty() ? 0 : 1;
    return true;
  }
  std::atomic<int> analysed{0};
};

// The name must match the one passed to remove_subscriber in the phase loop.
class Page : public so::Subscriber {
public:
  std::string name() const override { return "bench"; }
  int32_t skip_frame() const override { return so::Detector::kDefaultSkip; }
  int32_t on_event(int32_t, const json11::Json &) override { return 0; }
};

} // namespace

int main()
{
  ct::enable_frame_profiler();
  auto &host = ct::ObsHost::instance();
  if (!host.start()) {
    std::fprintf(stderr, "so-filter-bench: libobs did not start: %s\n", host.error().c_str());
    return 1;
  }
  ct::register_fake_kinds(ct::kFakeCamera);
  so::register_smart_object_filter();

  const std::shared_ptr<so::DetectionCenter> centre = so::DetectionCenter::instance();
  auto detector = std::make_shared<SlowDetector>();
  so::CenterServices services;
  // Every body-parts request gets the same shared detector, so its count covers every phase; other
  // ids get no detector.
  services.make_detector = [detector](int32_t id) -> std::shared_ptr<so::Detector> {
    return id == so::kDetectorBodyParts ? detector : nullptr;
  };
  // Services are set before initialize.
  centre->set_services(services);
  centre->initialize();

  obs_source_t *camera = ct::create_fake_camera("camera");
  // Random noise for each BGRA byte gives the filter a full-size 1920 x 1080 picture to hand on.
  cv::Mat picture(kHeight, kWidth, CV_8UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  ct::fake_camera_output(camera, kWidth, kHeight, picture.data);
  obs_source_t *filter = obs_source_create_private(so::kFilterId, "smart object", nullptr);
  obs_source_filter_add(camera, filter);
  obs_set_output_source(0, camera);
  host.wait_frames(5);

  std::vector<double> on, off;
  size_t frames_on = 0, frames_off = 0;
  // The off, on, on, off phases put each side at both ends of the run, so drift over time weighs
  // on both averages alike.
  for (bool tracking : {false, true, true, false}) {
    if (tracking)
      centre->add_subscriber(std::make_shared<Page>(), so::kDetectorBodyParts);
    else
      centre->remove_subscriber("bench", so::kDetectorBodyParts);
    // Lets the subscription change settle before the profiler window opens.
    host.wait_frames(5);
    const ct::FrameTimes t = ct::graphics_thread_times(kFrames);
    (tracking ? on : off).push_back(t.average_ms);
    (tracking ? frames_on : frames_off) += t.frames;
  }

  // Output, filter and camera go before the centre stops, and queued UI tasks are drained before
  // libobs shuts down.
  obs_set_output_source(0, nullptr);
  obs_source_filter_remove(camera, filter);
  obs_source_release(filter);
  obs_source_release(camera);
  centre->stop();
  host.drain_ui_tasks();
  // An empty phase would leave an average that means nothing, so the ratio is not printed.
  if (frames_on == 0 || frames_off == 0) {
    std::fprintf(stderr, "so-filter-bench: libobs's profiler recorded no frames\n");
    host.shutdown();
    return 1;
  }
  std::fprintf(stderr, "so-filter-bench: %zu frames subscribed, %zu passed through, %d pictures analysed\n",
               frames_on, frames_off, detector->analysed.load());
  // Averages in ms, passed to human_time in seconds. For example, on phases of 8 and 9 ms against
  // off phases of 4 and 4 ms give 8.5 / 4 = 2.1, within the 2.5 aim.
  const double work = (on[0] + on[1]) / 2, floor = (off[0] + off[1]) / 2;
  namespace cb = castkit::bench;
  cb::print_row("Smart-object filter on a 1080p camera: graphics thread per frame while subscribed (120 frames)",
                work / floor, cb::Aim::Within, 2.5, cb::human_time(work / 1e3),
                cb::human_time(floor / 1e3) + " the same frames passed through");
  host.shutdown();
  return 0;
}
