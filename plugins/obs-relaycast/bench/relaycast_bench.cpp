// CPU time of the process while it streams 20 s of 720p30 to local RTMP listeners (ffmpeg):
// one target on shared x264/AAC encoders (the floor), three targets sharing those encoders, and
// three targets with x264/AAC encoders of their own; each as a ratio to the floor.
//
// Keeps off the network (rtmp-services reaches out when it loads) by running itself again under
// testing/offline-run, and under xvfb-run when there is no display.
#include "encoder_handler.hpp"
#include "global_service.hpp"
#include "push_widget.hpp"
#include "support.hpp"

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/ratio_bench.hpp"

#include <obs-nix-platform.h>
#include <obs.h>
#include <util/platform.h>

#include <QApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quintar::rc;

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kSeconds = 20;
// mkdtemp rewrites the XXXXXX in place, so this must be a writable array; it later names the
// folder that is removed.
char g_module_config[] = "/tmp/relaycast-bench-XXXXXX";

// An asynchronous source that plays a loop of noise frames at 30 fps, so the encoders work.
struct NoiseSource {
  obs_source_t *source = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
  // Thirty BGRA frames of 1280*720*4 = 3,686,400 bytes each, played in turn as a one-second loop.
  std::vector<std::vector<uint8_t>> frames;
};

void *noise_create(obs_data_t *, obs_source_t *source)
{
  auto *noise = new NoiseSource();
  noise->source = source;
  // The fixed seed gives the same noise on every run, so the encoders get comparable input each
  // time.
  std::mt19937 random(7);
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    for (auto &byte : frame)
      byte = static_cast<uint8_t>(random());
    noise->frames.push_back(std::move(frame));
  }
  noise->thread = std::thread([noise] {
    uint64_t next = os_gettime_ns();
    // stop is set by noise_destroy on another thread, hence the atomic.
    for (size_t n = 0; !noise->stop.load(); ++n) {
      obs_source_frame frame = {};
      frame.width = kWidth;
      frame.height = kHeight;
      frame.format = VIDEO_FORMAT_BGRA;
      frame.linesize[0] = kWidth * 4;
      frame.data[0] = noise->frames[n % noise->frames.size()].data();
      frame.timestamp = next;
      obs_source_output_video(noise->source, &frame);
      // 33,333,333 ns is one frame at 30 fps. Sleeping to an absolute time keeps a late wake-up
      // from delaying every later frame.
      next += 33333333;
      os_sleepto_ns(next);
    }
  });
  return noise;
}

void noise_destroy(void *data)
{
  auto *noise = static_cast<NoiseSource *>(data);
  noise->stop = true;
  // The join must come before delete, or the thread could still read frames from freed memory.
  noise->thread.join();
  delete noise;
}

void register_noise()
{
  obs_source_info info = {};
  info.id = "relaycast_bench_noise";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // An async video source pushes its own frames through obs_source_output_video instead of being
  // rendered.
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
  info.get_name = [](void *) { return "Noise"; };
  info.create = noise_create;
  info.destroy = noise_destroy;
  // Must run before obs_source_create asks for "relaycast_bench_noise".
  obs_register_source(&info);
}

// The encoders every target without its own shares (as OBS's main stream's would be).
class SharedEncoders : public EncoderHandler {
public:
  SharedEncoders()
  {
    obs_data_t *video = obs_data_create();
    // The 2500 kbps CBR here matches the v-bitrate given to targets with their own encoders, so
    // both ratios compare the same encoding work.
    obs_data_set_string(video, "preset", "veryfast");
    obs_data_set_string(video, "rate_control", "CBR");
    obs_data_set_int(video, "bitrate", 2500);
    video_ = obs_video_encoder_create("obs_x264", "bench-video", video, nullptr);
    obs_data_release(video);
    // Both encoders read libobs's main video and audio, which StartObs must have set up first.
    obs_encoder_set_video(video_, obs_get_video());
    audio_ = obs_audio_encoder_create("ffmpeg_aac", "bench-audio", nullptr, 0, nullptr);
    obs_encoder_set_audio(audio_, obs_get_audio());
  }
  ~SharedEncoders() override
  {
    obs_encoder_release(video_);
    obs_encoder_release(audio_);
  }
  obs_encoder_t *GetVideoEncoder(obs_service_t *) override { return video_; }
  obs_encoder_t *GetAudioEncoder(obs_service_t *, int) override { return audio_; }

private:
  obs_encoder_t *video_ = nullptr;
  obs_encoder_t *audio_ = nullptr;
};

double CpuSeconds()
{
  timespec ts = {};
  // Process CPU time counts every thread, so the encoder and output threads are included. Example:
  // tv_sec 3 and tv_nsec 500000000 give 3.5.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Streams with count targets for kSeconds; returns the CPU seconds spent meanwhile, or a
// negative value when a target did not stream.
double Run(int count, bool own_encoders)
{
  auto shared = std::make_shared<SharedEncoders>();
  QWidget parent;
  std::vector<std::unique_ptr<rc_test::RtmpListener>> listeners;
  std::vector<PushWidget *> targets;
  for (int i = 0; i < count; ++i) {
    // Each listener gets its own key: "bench0", "bench1" and so on.
    auto listener = std::make_unique<rc_test::RtmpListener>(0, "bench" + std::to_string(i));
    if (!listener->start())
      return -1;
    TargetConfig config;
    config.insert("id", QString::number(i));
    config.insert("rtmp-path", QString::fromStdString(listener->server()));
    config.insert("rtmp-key", QString::fromStdString(listener->key()));
    if (own_encoders) {
      config.insert("v-enc", "obs_x264");
      config.insert("v-bitrate", 2500);
      config.insert("a-enc", "ffmpeg_aac");
    }
    // targets holds plain pointers; the widgets are created with parent as their Qt parent.
    targets.push_back(CreatePushWidget(shared, config, &parent));
    listeners.push_back(std::move(listener));
  }
  for (PushWidget *target : targets)
    target->Start(false);
  // Each target must report state 2 within 30 s, or the run counts as failed.
  const bool streaming = rc_test::wait_until(
      [&] {
        for (PushWidget *target : targets)
          if (target->GetState() != 2)
            return false;
        return true;
      },
      std::chrono::seconds(30));
  if (!streaming)
    return -1;
  // Measuring starts only once every target streams, so connection setup is left out.
  const double start = CpuSeconds();
  // The predicate never holds, so this waits the full kSeconds.
  rc_test::wait_until([] { return false; }, std::chrono::seconds(kSeconds));
  const double spent = CpuSeconds() - start;
  for (PushWidget *target : targets)
    target->ForceStop();
  // Waits up to 30 s for every target to stop before the widgets, listeners and shared encoders go
  // out of scope. A timeout here is not reported.
  rc_test::wait_until(
      [&] {
        for (PushWidget *target : targets)
          if (target->IsRunning())
            return false;
        return true;
      },
      std::chrono::seconds(30));
  return spent;
}

bool StartObs()
{
  // X11 with EGL, matching the X server xvfb-run gives when DISPLAY is unset.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  // Modules keep their files (rtmp-services' service list) in a folder of the run, not in the
  // current directory.
  if (!mkdtemp(g_module_config) || !obs_startup("en-US", g_module_config, nullptr))
    return false;
  obs_video_info ovi = castkit::testing::canvas_video_info(kWidth, kHeight);
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS)
    return false;
  obs_audio_info oai{48000, SPEAKERS_STEREO};
  // 48 kHz stereo for the AAC encoders.
  return obs_reset_audio(&oai);
}

} // namespace

int main(int argc, char **argv)
{
  // The variable marks the re-run child, so the program runs itself again only once.
  if (!getenv("RELAYCAST_BENCH_CHILD")) {
    setenv("RELAYCAST_BENCH_CHILD", "1", 1);
    // The last argument 0 keeps a QT_QPA_PLATFORM that is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<char *> args;
    if (!getenv("DISPLAY")) {
      // Without DISPLAY the command becomes: xvfb-run -a -s "-screen 0 1280x720x24" <offline-run>
      // <argv...>.
      for (const char *arg : {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24"})
        args.push_back(const_cast<char *>(arg));
    }
    args.push_back(const_cast<char *>(RELAYCAST_OFFLINE_RUN));
    for (int i = 0; i < argc; ++i)
      args.push_back(argv[i]);
    args.push_back(nullptr);
    // execvp returns only when it fails.
    execvp(args[0], args.data());
    perror(args[0]);
    return 1;
  }
  // A handler that does nothing silences libobs logging, so only the result rows print.
  base_set_log_handler([](int, const char *, va_list, void *) {}, nullptr);
  QApplication app(argc, argv);
  if (!StartObs()) {
    fprintf(stderr, "relaycast_bench: libobs did not start\n");
    return 1;
  }
  GlobalService::Instance().SetTarget(QThread::currentThread());
  register_noise();
  if (!rc_test::load_system_modules({"obs-x264", "obs-ffmpeg", "obs-outputs", "rtmp-services"})) {
    fprintf(stderr, "relaycast_bench: Debian's OBS modules did not load\n");
    return 1;
  }
  obs_source_t *noise = obs_source_create("relaycast_bench_noise", "noise", nullptr, nullptr);
  // Channel 0 feeds the noise into the main video that the encoders read.
  obs_set_output_source(0, noise);

  const double one = Run(1, false);
  const double shared = Run(3, false);
  const double own = Run(3, true);
  using castkit::bench::Aim;
  using castkit::bench::human_time;
  const std::string floor = human_time(one) + " one target";
  // Example: one at 4.0 s and shared at 4.4 s gives a ratio of 1.10, which must be within 1.15.
  castkit::bench::print_row(
      "Multi-output: CPU for 20 s of 720p30 x264 + AAC, three targets sharing the encoders", shared / one,
      Aim::Within, 1.15, human_time(shared), floor);
  castkit::bench::print_row(
      "Multi-output: CPU for 20 s of 720p30 x264 + AAC, three targets with own encoders", own / one,
      Aim::AtMost, 3.0, human_time(own), floor);

  obs_set_output_source(0, nullptr);
  obs_source_release(noise);
  obs_shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(g_module_config, ignored);
  // A failed run returns -1, which makes its ratio meaningless; the exit code reports the failure.
  return one > 0 && shared > 0 && own > 0 ? 0 : 1;
}
