// How long the graphics thread waits on the snapshot detector's lock while a client takes a
// snapshot Get of 32 held pictures, against one 60 fps frame (16.7 ms). The Get runs as the
// module command does: the pictures are selected from the subscriber, then WebP- and
// base64-encoded. The graphics thread's work meanwhile is the heartbeat check of every frame.
#include "plugin/server_handler.hpp"
#include "plugin/video_snapshot.hpp"

#include "castkit/testing/ratio_bench.hpp"
#include "core/detector.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// The notification is not sent anywhere here.
namespace quintar::so {
std::shared_ptr<ws::ResponseMessage> make_snapshot_disabled(const std::string &)
{
  return nullptr;
}
void ServerHandler::Send(Response) {}
} // namespace quintar::so

namespace {

using namespace castkit::bench;
using quintar::so::SnapshotPicture;

// Detector 2 without a worker: the bench drives the subscriber and the heartbeat check itself.
class SnapshotDetector : public quintar::so::Detector {
public:
  bool detect(cv::Mat, int, quintar::so::DetectResult &) override { return true; }
};

} // namespace

int main()
{
  constexpr int kHeld = 32;
  constexpr int kGets = 6;
  constexpr double kFrame = 1.0 / 60;
  const std::string name = "_vsh_4rdg_subsribe_";

  SnapshotDetector detector;
  auto subscriber = std::make_shared<quintar::so::VideoSnapshootSubscriber>(name, 0, kHeld, 80, 0);
  detector.add_subscriber(subscriber);
  // 32 camera pictures as the centre shares them: 640 x 360 BGR, a photograph's smoothness.
  for (int i = 0; i < kHeld; ++i) {
    cv::Mat picture(360, 640, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(picture, picture, cv::Size(9, 9), 3);
    subscriber->on_frame(picture, quintar::so::DetectResult());
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // distinct times
  }

  std::atomic<bool> done{false};
  std::vector<double> waits;
  std::thread graphics([&] {
    while (!done.load()) {
      const Clock::time_point start = Clock::now();
      detector.check_subscribers();
      waits.push_back(seconds_since(start));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::vector<double> gets;
  size_t frames = 0;
  for (int g = 0; g < kGets; ++g) {
    const Clock::time_point start = Clock::now();
    const auto found =
        std::dynamic_pointer_cast<quintar::so::VideoSnapshootSubscriber>(detector.find_subscriber(name));
    if (!found)
      return 1;
    const std::vector<SnapshotPicture> pictures = found->select(kHeld, 0);
    frames = quintar::so::encode_snapshot_frames(pictures, found->quality()).size();
    gets.push_back(seconds_since(start));
  }
  done = true;
  graphics.join();
  detector.remove_subscriber(name);

  const double longest = *std::max_element(waits.begin(), waits.end());
  std::fprintf(stderr, "snapshot Get: %zu frames in %s (median), %zu heartbeat checks, median wait %s\n",
               frames, human_time(median(gets)).c_str(), waits.size(), human_time(median(waits)).c_str());
  print_row("Snapshot Get of 32 held pictures: longest graphics-thread wait on the snapshot lock",
            longest / kFrame, Aim::Below, 0.06, human_time(longest), "16.7 ms (one 60 fps frame)");
  return 0;
}
