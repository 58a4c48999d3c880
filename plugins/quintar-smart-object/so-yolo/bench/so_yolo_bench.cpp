// The smart-object models' per-frame work as ratios to its floor, measured in the same run:
// each model's whole inference (letterbox, pre-processing, inference, decoding, suppression)
// against OpenCV's bare forward pass of the same network on the same input blob, and each
// suppression against OpenCV's own NMSBoxes on the same candidates.
//
// The benchmark models cost what a small detector costs (a few GFLOPs at 640) and have the
// production output shapes ([1,25200,13] and [1,6,8400] at 640, [1,136] at 224); their outputs
// hold as many candidates as a busy frame gives.
#include "so-yolo.hpp"

#include "castkit/testing/ratio_bench.hpp"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>

namespace {

using namespace castkit::bench;

std::string model(const std::string &name)
{
  return std::string(CASTKIT_TEST_MODELS_DIR) + "/" + name + ".xml";
}

std::string onnx(const std::string &name)
{
  return std::string(CASTKIT_TEST_MODELS_DIR) + "/" + name + ".onnx";
}

// The detection centre's picture of a 1920 x 1080 camera: 640 x 360 BGR.
cv::Mat camera_picture()
{
  cv::Mat picture(360, 640, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  return picture;
}

// OpenCV's forward pass alone on the blob the wrapper feeds the network.
struct BareNet {
  cv::dnn::Net net;
  cv::Mat blob;

  BareNet(const std::string &name, const cv::Mat &picture, int size, bool letterboxed)
  {
    net = cv::dnn::readNetFromONNX(onnx(name));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const cv::Mat input = letterboxed ? letterbox(picture, cv::Size(size, size)).image : picture;
    blob = cv::dnn::blobFromImage(input, 1.0 / 255, cv::Size(size, size), cv::Scalar(), letterboxed);
  }

  void forward()
  {
    net.setInput(blob);
    net.forward(outs, net.getUnconnectedOutLayersNames());
    keep(outs.front().data);
  }

  std::vector<cv::Mat> outs;
};

// Per-frame rounds: many short ones (two calls of each side), so that both sides of a round see
// the same load on a busy machine; a call takes a tenth of a second or more.
constexpr Rounds kModelRounds{21, 0};

void parts_per_frame()
{
  const cv::Mat picture = camera_picture();
  const YOLO_OPENVINO parts(model("bench_parts"), 640);
  BareNet bare("bench_parts", picture, 640, true);
  size_t found = 0;
  const Ratio r =
      measure([&] { found = parts.infer(picture).size(); }, [&] { bare.forward(); }, kModelRounds);
  std::fprintf(stderr, "body parts: %zu boxes\n", found);
  print_row("Body parts per frame: letterbox, inference, decoding, suppression ([1,25200,13] at 640)", r,
            Aim::Within, 1.1, "bare `cv::dnn::Net::forward`");
}

void toys_per_frame()
{
  const cv::Mat picture = camera_picture();
  const SegementYoloV11 toys(model("bench_toys"), 640, 0.4f, 0.25f);
  BareNet bare("bench_toys", picture, 640, true);
  size_t found = 0;
  const Ratio r = measure([&] { found = toys.infer(picture).size(); }, [&] { bare.forward(); }, kModelRounds);
  std::fprintf(stderr, "toys: %zu boxes\n", found);
  print_row("Toys per frame: colour, letterbox, inference, decoding, suppression ([1,6,8400] at 640)", r,
            Aim::Within, 1.1, "bare `cv::dnn::Net::forward`");
}

void key_points_per_head()
{
  const cv::Mat picture = camera_picture();
  const cv::Mat head = picture(cv::Rect(200, 80, 110, 130));
  const KEYPOINTS_OPENVINO key_points(model("bench_key_points"), 224);
  cv::Mat resized;
  cv::resize(head, resized, cv::Size(224, 224), 0, 0, cv::INTER_LINEAR);
  BareNet bare("bench_key_points", resized, 224, false);
  const Ratio r = measure([&] { keep(key_points.infer(head).data()); }, [&] { bare.forward(); });
  print_row("Key points per head: resize, planes, inference ([1,136] at 224)", r, Aim::Within, 1.1,
            "bare `cv::dnn::Net::forward`");
}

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

void suppression()
{
  const std::vector<Detection> candidates = crowded_candidates();
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  for (const Detection &d : candidates) {
    boxes.push_back(d.box);
    scores.push_back(d.confidence);
  }
  std::vector<int> indices;

  // The body-part rule keeps confidences at or above 0.35; NMSBoxes keeps scores above it.
  // No candidate sits exactly at 0.35, so both see the same candidates.
  const YOLO_OPENVINO parts(model("bench_parts"), 640);
  size_t kept = 0;
  Ratio r = measure([&] { kept = parts.nms(candidates, 0.2f, 0.35f).size(); },
                    [&] { cv::dnn::NMSBoxes(boxes, scores, 0.35f, 0.2f, indices); });
  std::fprintf(stderr, "body-part suppression: %zu kept, NMSBoxes %zu\n", kept, indices.size());
  print_row("Body-part suppression of 21,000 candidates", r, Aim::AtMost, 1.0, "`cv::dnn::NMSBoxes`");

  std::vector<int> ours;
  r = measure([&] { NMSBoxes(boxes, scores, 0.4f, 0.25f, ours, 1.f, 0); },
              [&] { cv::dnn::NMSBoxes(boxes, scores, 0.4f, 0.25f, indices, 1.f, 0); });
  std::fprintf(stderr, "toy suppression: %zu kept, NMSBoxes %zu\n", ours.size(), indices.size());
  print_row("Toy suppression of 21,000 candidates", r, Aim::AtMost, 1.0, "`cv::dnn::NMSBoxes`");
}

} // namespace

// With an argument, only the named part runs: suppression, key_points, parts or toys.
int main(int argc, char **argv)
{
  const std::string only = argc > 1 ? argv[1] : "";
  const std::pair<const char *, void (*)()> parts[] = {{"suppression", suppression},
                                                       {"key_points", key_points_per_head},
                                                       {"parts", parts_per_frame},
                                                       {"toys", toys_per_frame}};
  for (const auto &[name, run] : parts) {
    if (only.empty() || only == name)
      run();
  }
  return 0;
}
