// Costs of the AI camera's per-frame work on a 1920x1080 camera picture, printed as rows of the
// benchmark table (ratio to the floor measured in the same run):
//   - graphics thread: the filter's read-back (render the parent, stage it, map the surface
//     staged on the previous frame and copy its rows out for the worker), as a ratio to the bare
//     render, stage and map of the same picture in one frame;
//   - worker: one pass of both trackers (the face tracker on the reduced copy, the hand tracker
//     on the full frame; the real HandTrackEngine and the face-tracking stand-in), beside the
//     bare resize and colour conversion that pass needs.
//   - the whole frame on the graphics thread (libobs's profile of its loop) with the
//     filter on a 1080p camera while both trackers run, as a ratio to the same frames passed
//     through while no tracking is needed.
// libobs needs an X display: without DISPLAY the program runs itself again under xvfb-run.
#include "core/detection_center.hpp"
#include "core/subscriber.hpp"
#include "plugin/ai_filter.hpp"

#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/frame_time.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/ratio_bench.hpp"

#include "common/obs/frame_readback.hpp"

#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ct = castkit::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kSamples = 90;

double ms_since(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Samples taken on the graphics thread, one pair per rendered frame.
struct ReadbackSamples {
  obs_source_t *parent = nullptr;
  quintar::FrameReadback bare, filter;
  std::mutex mutex;
  std::vector<double> bare_ms, filter_ms;
  std::atomic<bool> done{false};
};

void sample_readback(void *param, uint32_t, uint32_t)
{
  auto *s = static_cast<ReadbackSamples *>(param);
  if (s->done)
    return;
  const auto bare_read = [&] {
    const auto start = Clock::now();
    s->bare.read(s->parent, kWidth, kHeight,
                 [](const uint8_t *, uint32_t, uint32_t, uint32_t) { return true; });
    return ms_since(start);
  };
  // The filter's path: the picture staged on the previous frame is copied out (the worker
  // converts it to BGR), this frame is rendered and staged.
  const auto filter_read = [&] {
    const auto start = Clock::now();
    std::shared_ptr<const quintar::BgraPicture> handed = s->filter.take_staged();
    if (s->filter.render(s->parent, kWidth, kHeight))
      s->filter.stage();
    return ms_since(start);
  };
  // Alternate which goes first: the second read of a frame finds the picture's texture warm.
  double bare = 0, filter = 0;
  if (s->bare_ms.size() % 2 == 0) {
    bare = bare_read();
    filter = filter_read();
  } else {
    filter = filter_read();
    bare = bare_read();
  }
  std::lock_guard lock(s->mutex);
  s->bare_ms.push_back(bare);
  s->filter_ms.push_back(filter);
  if (static_cast<int>(s->bare_ms.size()) >= kSamples)
    s->done = true;
}

bool bench_readback()
{
  auto &host = ct::ObsHost::instance();
  ct::register_fake_kinds(ct::kFakeCamera);
  obs_source_t *camera = ct::create_fake_camera("bench camera");
  cv::Mat picture(kHeight, kWidth, CV_8UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  ct::fake_camera_output(camera, kWidth, kHeight, picture.data);
  obs_set_output_source(0, camera);
  host.wait_frames(5);

  ReadbackSamples samples;
  samples.parent = camera;
  obs_add_main_render_callback(sample_readback, &samples);
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (!samples.done && Clock::now() < end)
    host.wait_frames(1, std::chrono::seconds(2));
  obs_remove_main_render_callback(sample_readback, &samples);
  obs_set_output_source(0, nullptr);
  obs_enter_graphics();
  samples.bare.release();
  samples.filter.release();
  obs_leave_graphics();
  obs_source_release(camera);
  if (!samples.done) {
    std::printf("read-back: too few frames rendered\n");
    return false;
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < samples.bare_ms.size(); ++i)
    ratios.push_back(samples.filter_ms[i] / samples.bare_ms[i]);
  namespace cb = castkit::bench;
  cb::print_row(
      "AI camera filter's graphics-thread work per 1080p frame read back: render the parent, stage, "
      "copy out the rows staged on the previous frame",
      cb::median(ratios), cb::Aim::Within, 1.30, cb::human_time(cb::median(samples.filter_ms) / 1e3),
      cb::human_time(cb::median(samples.bare_ms) / 1e3) + " bare render, stage and map");
  return true;
}

// The plug-in's folder: both tracking libraries with the parts they open, their graph and replay
// files.
fs::path engine_folder()
{
  char tmpl[] = "/tmp/ac-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  for (const fs::path &lib : {fs::path(AC_HAND_ENGINE), fs::path(AC_FACE_ENGINE)})
    for (const auto &entry : fs::directory_iterator(lib.parent_path()))
      if (entry.path() == lib || entry.path().extension() == ".pbtxt" || entry.path().extension() == ".txt" ||
          entry.path().extension() == ".1")
        fs::create_symlink(entry.path(), dir / entry.path().filename());
  return dir;
}

// Wants both kinds, so the pass runs both trackers.
class Both : public quintar::ac::Subscriber {
public:
  Both() { wants_faces = wants_hands = true; }
  std::string name() override { return "bench"; }
  bool check_alive(int64_t) override { return true; }
  void on_event(int, const json11::Json &) override {}
  void merge(Subscriber *) override {}
};

bool bench_worker()
{
  const fs::path dir = engine_folder();

  bool ok = true;
  {
    quintar::ac::DetectionCenter centre;
    centre.InitMediaAPIWithDirectory(dir.c_str());
    centre.add_subscriber(std::make_shared<Both>());
    cv::Mat picture(kHeight, kWidth, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));

    // Twelve passes make one whole cycle of both trackers (the face acts on every 4th pass, the
    // hand tracker detects on every 3rd). Each pass gets a fresh copy (the hand tracker rewrites
    // it), the floor as well.
    constexpr int kCycle = 12;
    cv::Mat frame;
    namespace cb = castkit::bench;
    const cb::Ratio r = cb::measure(
        [&] {
          for (int i = 0; i < kCycle; ++i) {
            picture.copyTo(frame);
            centre.ProcessFrame(frame);
          }
        },
        [&] {
          for (int i = 0; i < kCycle; ++i) {
            picture.copyTo(frame);
            cv::Mat reduced;
            cv::resize(frame, reduced, cv::Size(), 1.0f / 3, 1.0f / 3, cv::INTER_LINEAR);
            cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
            cb::keep(reduced.data);
          }
        },
        cb::Rounds{5, 0.5});
    cb::print_row(
        "AI camera worker, 12 passes over 1080p frames with both trackers (face on the 640x360 copy)",
        r.ratio, cb::Aim::AtMost, 2.0, cb::human_time(r.work_s / kCycle) + " a pass",
        cb::human_time(r.floor_s / kCycle) + " bare copy, resize and colour conversion");
    centre.Stop();
    centre.ReleaseDetectors();
  }
  fs::remove_all(dir);
  return ok;
}

// The filter on a 1080p camera shown on the canvas: libobs's graphics-thread time per frame over
// 120 frames while both trackers run, against 120 frames passed through with no tracking
// needed, in alternating phases.
bool bench_filter_frames()
{
  constexpr int kFrames = 120;
  auto &host = ct::ObsHost::instance();
  const fs::path dir = engine_folder();
  quintar::ac::DetectionCenter &centre = quintar::ac::DetectionCenter::instance();
  centre.InitMediaAPIWithDirectory(dir.c_str());
  quintar::ac::RegisterAIFilter();

  obs_source_t *camera = ct::create_fake_camera("filtered camera");
  cv::Mat picture(kHeight, kWidth, CV_8UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  ct::fake_camera_output(camera, kWidth, kHeight, picture.data);
  obs_source_t *filter = obs_source_create_private("quintar-ai-object", "AI filter", nullptr);
  obs_source_filter_add(camera, filter);
  obs_set_output_source(0, camera);
  host.wait_frames(5);

  const auto phase = [&](bool tracking) {
    if (tracking)
      centre.add_subscriber(std::make_shared<Both>());
    else
      centre.remove_subscriber("bench");
    host.wait_frames(5);
    return ct::graphics_thread_times(kFrames);
  };
  std::vector<double> on, off;
  size_t frames_on = 0, frames_off = 0;
  for (bool tracking : {false, true, true, false}) {
    const ct::FrameTimes t = phase(tracking);
    (tracking ? on : off).push_back(t.average_ms);
    (tracking ? frames_on : frames_off) += t.frames;
  }
  const uint64_t pushed = centre.frames_pushed();
  obs_set_output_source(0, nullptr);
  obs_source_filter_remove(camera, filter);
  obs_source_release(filter);
  obs_source_release(camera);
  centre.Stop();
  centre.ReleaseDetectors();
  fs::remove_all(dir);
  if (frames_on == 0 || frames_off == 0) {
    std::printf("filter frames: libobs's profiler recorded no frames\n");
    return false;
  }
  std::fprintf(stderr,
               "ai-camera-bench: %zu frames with tracking, %zu passed through, %llu handed to the worker\n",
               frames_on, frames_off, static_cast<unsigned long long>(pushed));
  const double work = (on[0] + on[1]) / 2, floor = (off[0] + off[1]) / 2;
  namespace cb = castkit::bench;
  cb::print_row(
      "AI camera filter on a 1080p camera: graphics thread per frame with both trackers on (120 frames)",
      work / floor, cb::Aim::Within, 2.5, cb::human_time(work / 1e3),
      cb::human_time(floor / 1e3) + " the same frames passed through");
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  if (!std::getenv("DISPLAY")) {
    std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                const_cast<char *>("-s"), const_cast<char *>("-screen 0 1280x720x24")};
    for (int i = 0; i < argc; ++i)
      args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  ct::enable_frame_profiler();
  auto &host = ct::ObsHost::instance();
  if (!host.start()) {
    std::printf("libobs did not start: %s\n", host.error().c_str());
    return 1;
  }
  const bool ok = bench_readback() && bench_worker() && bench_filter_frames();
  host.shutdown();
  return ok ? 0 : 1;
}
