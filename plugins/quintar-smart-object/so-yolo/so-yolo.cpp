#include "so-yolo.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kKeyPointValues = 136; // 68 points, x and y

bool is_image_input(const ov::Shape &shape, int size)
{
  const auto s = static_cast<size_t>(size);
  return shape == ov::Shape{1, s, s, 3};
}

// The body-part output: [1, N, C] with C = 5 + classes, at least one class.
bool is_row_output(const ov::Shape &shape)
{
  return shape.size() == 3 && shape[0] == 1 && shape[2] >= 6;
}

// The toy output: [1, C, N] with C = 4 + classes, at least two classes.
bool is_column_output(const ov::Shape &shape)
{
  return shape.size() == 3 && shape[0] == 1 && shape[1] >= 6;
}

size_t element_count(const ov::Shape &shape)
{
  size_t n = 1;
  for (size_t d : shape)
    n *= d;
  return n;
}

[[noreturn]] void bad_model(const std::string &path, const std::string &what, const ov::Shape &shape,
                            const char *expected)
{
  throw std::runtime_error("model " + path + ": " + what + " " + ov::to_string(shape) + " is not " +
                           expected);
}

// u8 NHWC pixels -> f32 NCHW planes, scaled by 1/255, in the given colour order. The input must
// be input_size x input_size: the caller wraps a buffer of that size.
ov::CompiledModel compile_image_model(const std::string &model_path, int input_size,
                                      ov::preprocess::ColorFormat tensor_colour, const std::string &device)
{
  ov::Core core;
  std::shared_ptr<ov::Model> model = core.read_model(model_path, "");
  ov::preprocess::PrePostProcessor ppp(model);
  ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC").set_color_format(tensor_colour);
  ppp.input()
      .preprocess()
      .convert_element_type(ov::element::f32)
      .convert_color(ov::preprocess::ColorFormat::RGB)
      .scale({255.f, 255.f, 255.f});
  ppp.input().model().set_layout("NCHW");
  ppp.output(0).tensor().set_element_type(ov::element::f32);
  ov::CompiledModel compiled = core.compile_model(ppp.build(), device);
  const ov::Shape input = compiled.input().get_shape();
  if (!is_image_input(input, input_size))
    bad_model(model_path, "input", input,
              ("[1," + std::to_string(input_size) + "," + std::to_string(input_size) + ",3]").c_str());
  return compiled;
}

// Runs one inference over the letterboxed picture and returns the output tensor.
ov::Tensor run_image_model(const ov::CompiledModel &compiled, const LetterboxResult &l)
{
  const ov::Port input = compiled.input();
  ov::Tensor tensor(input.get_element_type(), input.get_shape(), l.image.data);
  ov::InferRequest request = compiled.create_infer_request();
  request.set_input_tensor(tensor);
  ov::Tensor output = request.get_output_tensor(0);
  request.infer();
  return output;
}

// A row's box in frame pixels, (left, top, width, height) before rounding; false for a row no
// picture can have: a value that is not finite, a negative size, or a box reaching further than
// a few frame sizes from the frame. Rows that pass stay far inside int after any scaling the
// detectors and the overlay apply.
bool decode_box(float cx, float cy, float w, float h, float fx, float fy, const cv::Mat &frame, float out[4])
{
  out[0] = fx * cx - fx * w * 0.5f;
  out[1] = fy * cy - fy * h * 0.5f;
  out[2] = fx * w;
  out[3] = fy * h;
  const float limit = 16.f * static_cast<float>(std::max(frame.cols, frame.rows));
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(out[i]) || std::fabs(out[i]) > limit)
      return false;
  return out[2] >= 0.f && out[3] >= 0.f;
}

float box_iou(const cv::Rect &a, const cv::Rect &b)
{
  const float iw = std::max(0.f, std::min(float(a.x) + float(a.width), float(b.x) + float(b.width)) -
                                     std::max(float(a.x), float(b.x)));
  const float ih = std::max(0.f, std::min(float(a.y) + float(a.height), float(b.y) + float(b.height)) -
                                     std::max(float(a.y), float(b.y)));
  const float inter = iw * ih;
  return inter / (float(a.width) * float(a.height) + float(b.width) * float(b.height) - inter);
}

} // namespace

// ------------------------------------------------------------------------------- letterbox

LetterboxResult letterbox(const cv::Mat &image, cv::Size target)
{
  CV_Assert(!image.empty());
  const float r = static_cast<float>(target.width) / static_cast<float>(std::max(image.rows, image.cols));
  const int new_w = static_cast<int>(std::roundf(r * static_cast<float>(image.cols)));
  const int new_h = static_cast<int>(std::roundf(r * static_cast<float>(image.rows)));
  LetterboxResult result;
  cv::resize(image, result.image, cv::Size(new_w, new_h), 0, 0, cv::INTER_AREA);
  result.pad_right = target.width - new_w;
  result.pad_bottom = target.height - new_h;
  cv::copyMakeBorder(result.image, result.image, 0, result.pad_bottom, 0, result.pad_right,
                     cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  return result;
}

// --------------------------------------------------------------------------- YOLO_OPENVINO

YOLO_OPENVINO::YOLO_OPENVINO(std::string model_path, int input_size) : input_size_(input_size)
{
  compiled_model_ = compile_image_model(model_path, input_size_, ov::preprocess::ColorFormat::BGR, "AUTO");
  if (!is_row_output(compiled_model_.output().get_shape()))
    bad_model(model_path, "output", compiled_model_.output().get_shape(), "[1,N,C>=6]");
}

std::vector<Detection> YOLO_OPENVINO::infer(cv::Mat frame) const
{
  CV_Assert(frame.type() == CV_8UC3);
  const cv::Mat image = frame.clone();
  const LetterboxResult l = letterbox(image, cv::Size(input_size_, input_size_));
  const ov::Tensor output = run_image_model(compiled_model_, l);
  const ov::Shape &shape = output.get_shape();
  if (!is_row_output(shape))
    throw std::runtime_error("part model output " + ov::to_string(shape) + " is not [1,N,C>=6]");
  const int rows = static_cast<int>(shape[1]);
  const int cols = static_cast<int>(shape[2]);
  const float *data = output.data<const float>();

  const float fx = static_cast<float>(image.cols) / static_cast<float>(l.image.cols - l.pad_right);
  const float fy = static_cast<float>(image.rows) / static_cast<float>(l.image.rows - l.pad_bottom);
  std::vector<Detection> candidates;
  for (int r = 0; r < rows; ++r) {
    const float *row = data + static_cast<size_t>(r) * cols;
    const float objectness = row[4];
    if (!(objectness >= confidence_threshold_))
      continue;
    const cv::Mat scores(1, cols - 5, CV_32F, const_cast<float *>(row + 5));
    double best = 0;
    cv::Point best_at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &best_at);
    if (!(static_cast<float>(best) > class_score_threshold_))
      continue;
    float box[4];
    if (!decode_box(row[0], row[1], row[2], row[3], fx, fy, image, box))
      continue;
    Detection d;
    d.class_id = best_at.x;
    d.confidence = objectness;
    d.box = cv::Rect(cvRound(box[0]), cvRound(box[1]), cvRound(box[2]), cvRound(box[3]));
    candidates.push_back(d);
  }
  return nms(std::move(candidates), overlap_threshold_, confidence_threshold_);
}

std::vector<Detection> YOLO_OPENVINO::nms(std::vector<Detection> candidates, float overlap_threshold,
                                          float confidence_threshold) const
{
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Detection &a, const Detection &b) { return a.confidence > b.confidence; });
  // One pass over the sorted list with a flag per candidate; the kept boxes and their order
  // are those of removing suppressed candidates from the list as they are found.
  std::vector<char> suppressed(candidates.size(), 0);
  std::vector<Detection> result;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (suppressed[i])
      continue;
    if (!(candidates[i].confidence >= confidence_threshold))
      break;
    result.push_back(candidates[i]);
    const cv::Rect &kept = candidates[i].box;
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      if (!suppressed[j] && box_iou(kept, candidates[j].box) > overlap_threshold)
        suppressed[j] = 1;
    }
  }
  return result;
}

// ------------------------------------------------------------------------- SegementYoloV11

SegementYoloV11::SegementYoloV11(std::string model_path, int input_size, float score_threshold,
                                 float nms_threshold)
    : input_size_(input_size), score_threshold_(score_threshold), nms_threshold_(nms_threshold)
{
  // The wrapper converts the frame to RGB itself, so the tensor is declared RGB.
  compiled_model_ = compile_image_model(model_path, input_size_, ov::preprocess::ColorFormat::RGB, "CPU");
  if (!is_column_output(compiled_model_.output().get_shape()))
    bad_model(model_path, "output", compiled_model_.output().get_shape(), "[1,C>=6,N]");
}

std::vector<SegmentObject> SegementYoloV11::infer(cv::Mat frame) const
{
  cv::Mat rgb;
  cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
  const LetterboxResult l = letterbox(rgb, cv::Size(input_size_, input_size_));
  const ov::Tensor output = run_image_model(compiled_model_, l);
  const ov::Shape &shape = output.get_shape();
  if (!is_column_output(shape))
    throw std::runtime_error("toy model output " + ov::to_string(shape) + " is not [1,C>=6,N]");
  const cv::Mat columns(static_cast<int>(shape[1]), static_cast<int>(shape[2]), CV_32F,
                        const_cast<float *>(output.data<const float>()));
  cv::Mat rows;
  cv::transpose(columns, rows);

  const float fx = static_cast<float>(frame.cols) / static_cast<float>(l.image.cols - l.pad_right);
  const float fy = static_cast<float>(frame.rows) / static_cast<float>(l.image.rows - l.pad_bottom);
  std::vector<cv::Rect> bboxes;
  std::vector<float> scores;
  std::vector<int> classes;
  for (int i = 0; i < rows.rows; ++i) {
    const float *row = rows.ptr<float>(i);
    const cv::Mat class_scores(1, 2, CV_32F, const_cast<float *>(row + 4));
    double best = 0;
    cv::Point best_at;
    cv::minMaxLoc(class_scores, nullptr, &best, nullptr, &best_at);
    if (!(best > static_cast<double>(score_threshold_)))
      continue;
    float box[4];
    if (!decode_box(row[0], row[1], row[2], row[3], fx, fy, frame, box))
      continue;
    bboxes.emplace_back(static_cast<int>(box[0]), static_cast<int>(box[1]), static_cast<int>(box[2]),
                        static_cast<int>(box[3]));
    scores.push_back(static_cast<float>(best));
    classes.push_back(best_at.x);
  }

  std::vector<int> indices;
  NMSBoxes(bboxes, scores, score_threshold_, nms_threshold_, indices, 1.f, 0);
  std::vector<SegmentObject> objects;
  for (int index : indices) {
    if (classes[static_cast<size_t>(index)] == 1)
      objects.push_back(SegmentObject{1, bboxes[static_cast<size_t>(index)]});
  }
  return objects;
}

// ---------------------------------------------------------------------------- suppression

float rectOverlap(const cv::Rect &a, const cv::Rect &b)
{
  const int64_t area_a = int64_t(a.width) * a.height;
  const int64_t area_b = int64_t(b.width) * b.height;
  if (area_a + area_b < 1)
    return 1.f;
  const cv::Rect i = a & b;
  const double inter = double(int64_t(i.width) * i.height);
  return static_cast<float>(1.0 - (1.0 - inter / (double(area_a + area_b) - inter)));
}

void NMSBoxes(const std::vector<cv::Rect> &bboxes, const std::vector<float> &scores, float score_threshold,
              float nms_threshold, std::vector<int> &indices, float eta, int top_k)
{
  CV_Assert(bboxes.size() == scores.size());
  CV_Assert(score_threshold >= 0);
  CV_Assert(nms_threshold >= 0);
  NMSFast_(bboxes, scores, score_threshold, nms_threshold, eta, top_k, indices, rectOverlap);
}

void NMSFast_(const std::vector<cv::Rect> &bboxes, const std::vector<float> &scores, float score_threshold,
              float nms_threshold, float eta, int top_k, std::vector<int> &indices,
              float (*computeOverlap)(const cv::Rect &, const cv::Rect &), int limit)
{
  CV_Assert(bboxes.size() == scores.size());

  std::vector<std::pair<float, int>> ranked;
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > score_threshold)
      ranked.emplace_back(scores[i], static_cast<int>(i));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  if (top_k > 0 && static_cast<size_t>(top_k) < ranked.size())
    ranked.resize(static_cast<size_t>(top_k));

  float threshold = nms_threshold;
  indices.clear();
  for (const auto &[score, index] : ranked) {
    bool keep = true;
    for (size_t k = 0; k < indices.size() && keep; ++k)
      keep = computeOverlap(bboxes[static_cast<size_t>(index)], bboxes[static_cast<size_t>(indices[k])]) <=
             threshold;
    if (keep) {
      indices.push_back(index);
      if (indices.size() >= static_cast<size_t>(limit))
        break;
    }
    if (keep && eta < 1 && threshold > 0.5f)
      threshold *= eta;
  }
}

// ----------------------------------------------------------------------- KEYPOINTS_OPENVINO

KEYPOINTS_OPENVINO::KEYPOINTS_OPENVINO(std::string model_path, int input_size) : input_size_(input_size)
{
  ov::Core core;
  compiled_model_ = core.compile_model(model_path, "CPU");
  const ov::Shape out = compiled_model_.output().get_shape();
  if (element_count(out) < kKeyPointValues)
    bad_model(model_path, "output", out, "at least 136 values");
}

std::vector<float> KEYPOINTS_OPENVINO::infer(cv::Mat crop) const
{
  CV_Assert(crop.type() == CV_8UC3);
  const cv::Mat image = crop.clone();
  ov::InferRequest request = compiled_model_.create_infer_request();
  ov::Tensor input = request.get_input_tensor(0);
  ov::Tensor output = request.get_output_tensor(0);
  const auto side = static_cast<size_t>(input_size_);
  input.set_shape({1, 3, side, side});
  float *planes = input.data<float>();

  cv::Mat resized;
  cv::resize(image, resized, cv::Size(input_size_, input_size_), 0, 0, cv::INTER_LINEAR);
  const size_t plane = side * side;
  for (int y = 0; y < input_size_; ++y) {
    const uint8_t *px = resized.ptr<uint8_t>(y);
    const size_t base = static_cast<size_t>(y) * side;
    for (size_t x = 0; x < side; ++x, px += 3) {
      planes[base + x] = static_cast<float>(px[0] / 255.0);
      planes[plane + base + x] = static_cast<float>(px[1] / 255.0);
      planes[2 * plane + base + x] = static_cast<float>(px[2] / 255.0);
    }
  }
  request.infer();
  const float *values = output.data<const float>();
  return std::vector<float>(values, values + output.get_size());
}
