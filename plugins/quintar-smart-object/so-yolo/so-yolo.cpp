#include "so-yolo.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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

// A body-part box's edges and area in single precision, as the IoU reads them.
struct FloatBox {
  float x1, y1, x2, y2, area;
};

FloatBox float_box(const cv::Rect &r)
{
  const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
  return {x, y, x + w, y + h, w * h};
}

// IoU of a kept box and a candidate above the threshold; the same single-precision steps as
// iw * ih / (area a + area b - iw * ih) on the integer boxes.
bool iou_above(const FloatBox &kept, const FloatBox &b, float threshold)
{
  const float iw = std::max(0.f, std::min(kept.x2, b.x2) - std::max(kept.x1, b.x1));
  const float ih = std::max(0.f, std::min(kept.y2, b.y2) - std::max(kept.y1, b.y1));
  const float inter = iw * ih;
  if (inter == 0.f) // most pairs: 0 / union, or 0 / 0 (NaN) for two empty boxes
    return threshold < 0.f && kept.area + b.area != 0.f;
  return inter / (kept.area + b.area - inter) > threshold;
}

// A float mapped to an unsigned integer of the same order (NaN excluded; -0 counts as +0).
uint32_t ordered_bits(float v)
{
  v += 0.f;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Positions whose value passes `keep`, ordered by value from highest to lowest and, among
// equal values, by ascending position (what a stable sort by value gives), as sort keys:
// the value's order in the high half, the complement of the position in the low half.
template <class Keep> std::vector<uint64_t> ranked_positions(const float *values, size_t count, Keep keep)
{
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < count; ++i) {
    if (keep(values[i]))
      keys.push_back(uint64_t(ordered_bits(values[i])) << 32 | (0xffffffffu - static_cast<uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end(), std::greater<uint64_t>());
  return keys;
}

size_t position_of(uint64_t key)
{
  return 0xffffffffu - static_cast<uint32_t>(key);
}

int64_t rect_area(const cv::Rect &r)
{
  return int64_t(r.width) * r.height;
}

// rectOverlap with the areas known: the common case of rectangles that do not meet (or an
// empty one) needs no intersection.
float rect_overlap_known_areas(const cv::Rect &a, int64_t area_a, const cv::Rect &b, int64_t area_b)
{
  if (area_a + area_b < 1)
    return 1.f;
  const bool apart = a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0 ||
                     int64_t(a.x) + a.width <= b.x || int64_t(b.x) + b.width <= a.x ||
                     int64_t(a.y) + a.height <= b.y || int64_t(b.y) + b.height <= a.y;
  return apart ? 0.f : rectOverlap(a, b);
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
  // Candidates below the confidence threshold are never kept, so only the others are ranked.
  // Then each candidate, most confident first, is kept unless a box kept before it overlaps it
  // above the threshold: the same boxes, in the same order, as removing every candidate a kept
  // box suppresses from the sorted list.
  std::vector<float> confidences(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i)
    confidences[i] = candidates[i].confidence;
  const std::vector<uint64_t> ranked =
      ranked_positions(confidences.data(), confidences.size(),
                       [confidence_threshold](float c) { return c >= confidence_threshold; });
  std::vector<Detection> result;
  std::vector<FloatBox> kept;
  for (uint64_t key : ranked) {
    const Detection &candidate = candidates[position_of(key)];
    const FloatBox box = float_box(candidate.box);
    bool keep = true;
    for (size_t k = 0; k < kept.size() && keep; ++k)
      keep = !iou_above(kept[k], box, overlap_threshold);
    if (keep) {
      result.push_back(candidate);
      kept.push_back(box);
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

  std::vector<uint64_t> ranked = ranked_positions(scores.data(), scores.size(),
                                                  [score_threshold](float s) { return s > score_threshold; });
  if (top_k > 0 && static_cast<size_t>(top_k) < ranked.size())
    ranked.resize(static_cast<size_t>(top_k));

  // With the plain rectangle overlap the kept boxes' areas are kept beside them.
  const bool plain_overlap = computeOverlap == rectOverlap;
  std::vector<int64_t> kept_areas;
  float threshold = nms_threshold;
  indices.clear();
  for (uint64_t key : ranked) {
    const size_t index = position_of(key);
    const cv::Rect &box = bboxes[index];
    const int64_t area = plain_overlap ? rect_area(box) : 0;
    bool keep = true;
    for (size_t k = 0; k < indices.size() && keep; ++k) {
      const cv::Rect &kept = bboxes[static_cast<size_t>(indices[k])];
      const float overlap = plain_overlap ? rect_overlap_known_areas(box, area, kept, kept_areas[k])
                                          : computeOverlap(box, kept);
      keep = overlap <= threshold;
    }
    if (keep) {
      indices.push_back(static_cast<int>(index));
      kept_areas.push_back(area);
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
  // Each byte over 255.0, from a table of the 256 quotients.
  static const std::vector<float> over_255 = [] {
    std::vector<float> table(256);
    for (int v = 0; v < 256; ++v)
      table[static_cast<size_t>(v)] = static_cast<float>(v / 255.0);
    return table;
  }();
  const size_t plane = side * side;
  for (int y = 0; y < input_size_; ++y) {
    const uint8_t *px = resized.ptr<uint8_t>(y);
    const size_t base = static_cast<size_t>(y) * side;
    for (size_t x = 0; x < side; ++x, px += 3) {
      planes[base + x] = over_255[px[0]];
      planes[plane + base + x] = over_255[px[1]];
      planes[2 * plane + base + x] = over_255[px[2]];
    }
  }
  request.infer();
  const float *values = output.data<const float>();
  return std::vector<float>(values, values + output.get_size());
}
