/*
 * Turns one shrunk frame into a BodyPartResult. The part model's boxes are clipped and sorted by
 * label. Mouth boxes feed the head tracker, chest boxes are paired, and the three other kept
 * labels give five points each. For each tracked head, the face key-point model runs on the head's
 * crop. Its normalised points are mapped back to frame coordinates, clamped, smoothed per track
 * and extended to the head outline. load_impl builds the models on the load task, and a missing
 * file leaves that model null, which skips its stage.
 */
#include "core/dlib_detector.hpp"

#include "common/util/clock.hpp"
#include "common/util/saturating_cast.hpp"
#include "head_tracker.hpp"
#include "so-yolo.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

namespace quintar::so {

namespace {

// The index is the part model's class id. detect compares these exact strings, so changing one
// changes which boxes are kept.
constexpr const char *kPartLabels[] = {"Chest", "penis", "anus", "pussy", "butt", "hand", "mouth", "foot"};
constexpr int kHeadKeyPoints = 68;
// This is the index of the last jaw point; points 0 to 16 form the jaw.
constexpr int kJawLast = 16;

} // namespace

const char *part_label(int class_id)
{
  // An unknown id gives "", which matches no label in detect, so its box is ignored.
  if (class_id < 0 || class_id >= static_cast<int>(std::size(kPartLabels)))
    return "";
  return kPartLabels[class_id];
}

PartBox clip_part_box(const cv::Rect &box, int width, int height)
{
  PartBox clipped;
  clipped.x0 = std::max(0, box.x);
  clipped.y0 = std::max(0, box.y);
  // Only the far edges are clipped to the frame. For example, x -10 and width 30 give x0 0 and x1
  // 20, while x -50 and width 20 give x1 -30, an empty box.
  clipped.x1 = std::min(width, box.x + box.width);
  clipped.y1 = std::min(height, box.y + box.height);
  return clipped;
}

FivePoints five_points(const PartBox &b)
{
  // Integer division truncates the centre.
  const int cx = (b.x0 + b.x1) / 2;
  const int cy = (b.y0 + b.y1) / 2;
  return {cv::Point(cx, b.y0), cv::Point(b.x1, cy), cv::Point(cx, b.y1), cv::Point(b.x0, cy),
          cv::Point(cx, cy)};
}

std::vector<PartBox> pair_chests(std::vector<PartBox> chests)
{
  // Boxes are sorted top to bottom, then left to right, so the pairing does not depend on the
  // model's output order.
  std::stable_sort(chests.begin(), chests.end(), [](const PartBox &a, const PartBox &b) {
    return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  std::vector<bool> paired(chests.size(), false);
  std::vector<PartBox> out;
  for (size_t i = 0; i < chests.size(); ++i) {
    if (paired[i])
      continue;
    const PartBox &a = chests[i];
    // The pairing distance is the diagonal of the earlier box.
    const double diagonal = std::sqrt(static_cast<double>(a.x1 - a.x0) * (a.x1 - a.x0) +
                                      static_cast<double>(a.y1 - a.y0) * (a.y1 - a.y0));
    const double ax = (a.x0 + a.x1) * 0.5, ay = (a.y0 + a.y1) * 0.5;
    for (size_t j = i + 1; j < chests.size(); ++j) {
      if (paired[j])
        continue;
      const PartBox &b = chests[j];
      const double bx = (b.x0 + b.x1) * 0.5, by = (b.y0 + b.y1) * 0.5;
      // The first later unpaired box within that distance is taken. For example, a 100x100 box
      // (diagonal about 141) pairs with one whose centre is 120 away.
      if (std::hypot(ax - bx, ay - by) < diagonal) {
        paired[i] = paired[j] = true;
        if (b.x0 < a.x0) {
          out.push_back(b);
          out.push_back(a);
        } else {
          out.push_back(a);
          out.push_back(b);
        }
        // Each box joins at most one pair.
        break;
      }
    }
  }
  return out;
}

std::vector<cv::Point> head_points(const std::vector<cv::Point> &key_points, int bx, int by, int bw)
{
  std::vector<cv::Point> points;
  points.reserve(87);
  points.insert(points.end(), key_points.begin(), key_points.end());
  // With 16 or fewer points, only the key points and the two corners are returned.
  if (key_points.size() > kJawLast) {
    const cv::Point &p0 = key_points[0];
    const cv::Point &p16 = key_points[kJawLast];
    // These are twice the midpoint of points 0 and 16, truncated, so subtracting a point reflects
    // it. For example, (10,50) and (90,50) give 100 and 100, and jaw point (50,90) becomes
    // (50,10).
    const int mx = ((p0.x + p16.x) / 2) * 2;
    const int my = ((p0.y + p16.y) / 2) * 2;
    for (int k = kJawLast; k >= 0; --k)
      points.emplace_back(mx - key_points[static_cast<size_t>(k)].x,
                          my - key_points[static_cast<size_t>(k)].y);
  }
  points.emplace_back(bx, by);
  points.emplace_back(bx + bw, by);
  return points;
}

DlibDetector::DlibDetector(ModelLocator locate, std::chrono::milliseconds delay)
    : ModelDetector(delay, std::move(locate)), head_tracker_(std::make_unique<HeadTracker>())
{
}

DlibDetector::~DlibDetector()
{
  shutdown();
}

void DlibDetector::reset()
{
  if (head_tracker_)
    head_tracker_->reset();
}

int DlibDetector::load_impl()
{
  // A missing part file does not stop the key-point model from being tried, and both cases report
  // kLoadFileMissing.
  int result = kLoadOk;
  try {
    const std::string part_path = locate(kPartModelFile);
    if (!part_path.empty()) {
      part_model_ = std::make_shared<YOLO_OPENVINO>(part_path, kPartModelInputSize);
    } else {
      SO_LOG(LOG_WARNING, "%s not exist", kPartModelFile);
      result = kLoadFileMissing;
    }
    const std::string key_point_path = locate(kKeyPointModelFile);
    if (!key_point_path.empty()) {
      key_point_model_ = std::make_shared<KEYPOINTS_OPENVINO>(key_point_path, kKeyPointModelInputSize);
    } else {
      SO_LOG(LOG_WARNING, "%s not exist", kKeyPointModelFile);
      result = kLoadFileMissing;
    }
  } catch (const std::exception &e) {
    SO_LOG(LOG_WARNING, "DlibDetector load_impl failed: %s", e.what());
    // A model built before the throw stays set.
    return kLoadFailed;
  }
  return result;
}

bool DlibDetector::detect(cv::Mat frame, int factor, DetectResult &result)
{
  // Returning false after a stop leaves the result untouched.
  if (!is_running() || !head_tracker_)
    return false;
  // The timestamp is taken before inference, so it marks the frame rather than the end of
  // detection.
  const double ts = now_millis_fraction();
  const int width = frame.cols;
  const int height = frame.rows;

  BodyPartResult out;
  std::vector<cv::Rect2d> head_boxes;
  std::vector<PartBox> chests;
  if (part_model_) {
    for (const Detection &d : part_model_->infer(frame)) {
      const std::string label = part_label(d.class_id);
      const PartBox box = clip_part_box(d.box, width, height);
      if (label == "mouth") {
        // A box wholly outside the frame clips to nothing; it would make the crop throw.
        if (!box.empty())
          head_boxes.emplace_back(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
      } else if (label == "Chest") {
        chests.push_back(box);
      } else if (label == "butt" || label == "pussy" || label == "penis") {
        out.parts[label].push_back(five_points(box));
      }
    }
  }
  for (const PartBox &box : pair_chests(std::move(chests)))
    out.parts["chest"].push_back(five_points(box));

  // update is called on every frame, also with an empty list.
  head_tracker_->update(head_boxes);

  for (HeadTrack &track : head_tracker_->tracks) {
    const int bx = static_cast<int>(track.box.x);
    const int by = static_cast<int>(track.box.y);
    const int bw = static_cast<int>(track.box.width);
    const int bh = static_cast<int>(track.box.height);
    // Without the key-point model no heads are output.
    if (bw <= 0 || bh <= 0 || !key_point_model_)
      continue;
    const cv::Mat crop = frame(cv::Rect(bx, by, bw, bh));
    const std::vector<float> values = key_point_model_->infer(crop);
    // What the model gives is outside input: too few values, or one that is not a number, fails
    // the frame as a failed inference does, before any smoother has taken a point of it.
    if (values.size() < 2 * kHeadKeyPoints ||
        !std::all_of(values.begin(), values.begin() + 2 * kHeadKeyPoints,
                     [](float v) { return std::isfinite(v); }))
      throw std::runtime_error("face key-point model gave no usable points");
    // The smoothing threshold grows with head width; for example, a 90-pixel head gives 3.
    const int threshold = bw / 30;
    std::vector<cv::Point> points;
    points.reserve(kHeadKeyPoints);
    // A track with fewer smoothers yields fewer points.
    for (size_t k = 0; k < kHeadKeyPoints && k < track.smoothers.size(); ++k) {
      // A point far beyond the frame is held to its nearer edge.
      int px = saturating_trunc<int>(static_cast<float>(crop.cols) * values[2 * k] + static_cast<float>(bx));
      int py =
          saturating_trunc<int>(static_cast<float>(crop.rows) * values[2 * k + 1] + static_cast<float>(by));
      // Points are clamped to 0..width and 0..height inclusive.
      px = std::min(std::max(px, 0), width);
      py = std::min(std::max(py, 0), height);
      points.push_back(track.smoothers[k].update(px, py, threshold));
    }
    out.heads.push_back(head_points(points, bx, by, bw));
  }

  out.width = width;
  out.height = height;
  out.factor = factor;
  out.ts = ts;
  // result is replaced only here, on success.
  result = DetectResult(std::move(out));
  return true;
}

} // namespace quintar::so
