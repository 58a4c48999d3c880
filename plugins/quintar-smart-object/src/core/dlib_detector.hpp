#pragma once
// Detector 0: body parts with the body-part model, chest pairs, head tracks and 68 smoothed
// face key points per tracked head (87 points with the forehead outline and the box's top
// corners). Uses no dlib code despite its name.

#include "core/detect_result.hpp"
#include "core/model_load.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class YOLO_OPENVINO;
class KEYPOINTS_OPENVINO;

namespace quintar::so {

class HeadTracker;

inline constexpr std::chrono::milliseconds kBodyPartLoadDelay{5000};
inline constexpr char kPartModelFile[] = "openvino_model/part_detection.xml";
inline constexpr char kKeyPointModelFile[] = "openvino_model/face_keypoints.xml";
inline constexpr int kPartModelInputSize = 640;
inline constexpr int kKeyPointModelInputSize = 224;

// Label of a body-part class index ("" outside 0..7).
const char *part_label(int class_id);

// A body-part box clipped to the frame: x1 and y1 come from the unclipped box.
struct PartBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const PartBox &, const PartBox &) = default;
};
PartBox clip_part_box(const cv::Rect &box, int width, int height);
// [[cx, y0], [x1, cy], [cx, y1], [x0, cy], [cx, cy]]
FivePoints five_points(const PartBox &box);
// Pairs chest boxes whose centres lie closer than the first box's diagonal; unpaired boxes
// are dropped. Output: the pairs in order, left box first.
std::vector<PartBox> pair_chests(std::vector<PartBox> chests);
// The 87 points of a head: the 68 key points, jaw points 16..0 reflected through the middle
// of points 0 and 16, then the box's top corners (bx, by) and (bx + bw, by).
std::vector<cv::Point> head_points(const std::vector<cv::Point> &key_points, int bx, int by, int bw);

class DlibDetector : public ModelDetector {
public:
  explicit DlibDetector(ModelLocator locate, std::chrono::milliseconds delay = kBodyPartLoadDelay);
  ~DlibDetector() override;

  void reset() override;
  // A BodyPartResult.
  bool detect(cv::Mat picture, int factor, DetectResult &result) override;
  int load_impl() override;

  bool has_part_model() const { return static_cast<bool>(part_model_); }
  bool has_key_point_model() const { return static_cast<bool>(key_point_model_); }

private:
  std::unique_ptr<HeadTracker> head_tracker_;
  std::shared_ptr<YOLO_OPENVINO> part_model_;
  std::shared_ptr<KEYPOINTS_OPENVINO> key_point_model_;
};

} // namespace quintar::so
