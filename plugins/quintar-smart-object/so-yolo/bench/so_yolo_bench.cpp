// Costs of the smart-object models' per-frame work on the benchmark models (production shapes:
// [1,25200,13] at 640 for body parts, [1,6,8400] at 640 for toys, [1,136] at 224 for key
// points). The models compute a fixed table, so the inference figures are the runtime's own
// cost (pre-processing, a trivial network, output copy), not a trained network's.
#include "so-yolo.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>

namespace {

std::string model(const std::string &name)
{
  return std::string(CASTKIT_TEST_MODELS_DIR) + "/" + name + ".xml";
}

// A camera picture as the filter reads it back: 1920 x 1080 BGRA.
const cv::Mat &camera_picture()
{
  static const cv::Mat picture = [] {
    cv::Mat m(1080, 1920, CV_8UC4);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
  }();
  return picture;
}

// The detection centre's shrink: factor 3 for 1920 x 1080, linear resize, BGRA to BGR.
cv::Mat shrink(const cv::Mat &bgra)
{
  constexpr int factor = 3;
  cv::Mat small, bgr;
  cv::resize(bgra, small, cv::Size(), 1.0 / factor, 1.0 / factor, cv::INTER_LINEAR);
  cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

void BM_ShrinkCameraPicture(benchmark::State &state)
{
  const cv::Mat &picture = camera_picture();
  for (auto _ : state)
    benchmark::DoNotOptimize(shrink(picture).data);
}
BENCHMARK(BM_ShrinkCameraPicture)->Unit(benchmark::kMillisecond);

void BM_PartsPerFrame(benchmark::State &state)
{
  const YOLO_OPENVINO yolo(model("bench_parts"), 640);
  const cv::Mat frame = shrink(camera_picture());
  size_t found = 0;
  for (auto _ : state)
    found = yolo.infer(frame).size();
  state.counters["boxes"] = static_cast<double>(found);
}
BENCHMARK(BM_PartsPerFrame)->Unit(benchmark::kMillisecond);

void BM_ToysPerFrame(benchmark::State &state)
{
  const SegementYoloV11 toys(model("bench_toys"), 640, 0.4f, 0.25f);
  const cv::Mat frame = shrink(camera_picture());
  size_t found = 0;
  for (auto _ : state)
    found = toys.infer(frame).size();
  state.counters["boxes"] = static_cast<double>(found);
}
BENCHMARK(BM_ToysPerFrame)->Unit(benchmark::kMillisecond);

void BM_KeyPointsPerHead(benchmark::State &state)
{
  const KEYPOINTS_OPENVINO keypoints(model("bench_key_points"), 224);
  const cv::Mat frame = shrink(camera_picture());
  const cv::Mat head = frame(cv::Rect(200, 80, 110, 130));
  for (auto _ : state)
    benchmark::DoNotOptimize(keypoints.infer(head).data());
}
BENCHMARK(BM_KeyPointsPerHead)->Unit(benchmark::kMillisecond);

// 21,000 candidates above the confidence threshold around 40 objects, as a busy frame gives.
std::vector<Detection> crowded_candidates()
{
  cv::RNG rng(7);
  std::vector<cv::Point> centres;
  for (int i = 0; i < 40; ++i)
    centres.emplace_back(rng.uniform(40, 600), rng.uniform(40, 600));
  std::vector<Detection> candidates;
  for (int i = 0; i < 21000; ++i) {
    const cv::Point c = centres[static_cast<size_t>(i % 40)];
    const int w = 50 + rng.uniform(-5, 6), h = 60 + rng.uniform(-5, 6);
    candidates.push_back(
        Detection{i % 8, static_cast<float>(rng.uniform(0.35, 0.99)),
                  cv::Rect(c.x + rng.uniform(-6, 7) - w / 2, c.y + rng.uniform(-6, 7) - h / 2, w, h)});
  }
  return candidates;
}

void BM_PartSuppression21000(benchmark::State &state)
{
  const YOLO_OPENVINO yolo(model("bench_parts"), 640);
  const std::vector<Detection> candidates = crowded_candidates();
  size_t kept = 0;
  for (auto _ : state)
    kept = yolo.nms(candidates, 0.2f, 0.35f).size();
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_PartSuppression21000)->Unit(benchmark::kMillisecond);

void BM_ToySuppression21000(benchmark::State &state)
{
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  for (const Detection &d : crowded_candidates()) {
    boxes.push_back(d.box);
    scores.push_back(d.confidence);
  }
  std::vector<int> indices;
  for (auto _ : state)
    NMSBoxes(boxes, scores, 0.4f, 0.25f, indices, 1.f, 0);
  state.counters["kept"] = static_cast<double>(indices.size());
}
BENCHMARK(BM_ToySuppression21000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
