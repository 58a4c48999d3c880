// Model wrappers of the smart-object detectors: the body-part model (YOLO_OPENVINO), the toy
// segmentation model (SegementYoloV11) with its box suppression, and the face key-point model
// (KEYPOINTS_OPENVINO). Each reports failures by exceptions derived from std::exception.
#pragma once

#include <opencv2/core.hpp>
#include <openvino/openvino.hpp>

#include <limits>
#include <string>
#include <vector>

// One body-part box of a frame.
struct Detection {
  int class_id = 0;       // column of the best class score
  float confidence = 0.f; // the row's objectness
  cv::Rect box;           // pixels of the frame given to the inference, not clipped
};

struct LetterboxResult {
  cv::Mat image;      // scaled picture in the top-left corner, exactly the target size
  int pad_right = 0;  // black columns at the right edge
  int pad_bottom = 0; // black rows at the bottom edge
};

// Scales the image to fit the target's width (area interpolation) and pads it with black on
// the right and at the bottom. Throws cv::Exception for an empty image.
LetterboxResult letterbox(const cv::Mat &image, cv::Size target);

class YOLO_OPENVINO {
public:
  // model_path names the model's .xml file. Throws when the model cannot be read or compiled,
  // or when its input is not input_size x input_size or its output not [1, N, C >= 6].
  YOLO_OPENVINO(std::string model_path, int input_size);
  YOLO_OPENVINO(const YOLO_OPENVINO &) = delete;
  YOLO_OPENVINO &operator=(const YOLO_OPENVINO &) = delete;

  // frame: 8-bit BGR, never written. Returns the boxes after suppression, highest
  // confidence first.
  std::vector<Detection> infer(cv::Mat frame) const;
  // Class-agnostic greedy suppression: keeps the most confident candidate, drops every later
  // one whose IoU with it is greater than overlap_threshold, and repeats while the most
  // confident remaining candidate reaches confidence_threshold.
  std::vector<Detection> nms(std::vector<Detection> candidates, float overlap_threshold,
                             float confidence_threshold) const;

private:
  int input_size_;
  ov::CompiledModel compiled_model_;
  float class_score_threshold_ = 0.3f;
  float overlap_threshold_ = 0.2f;
  float confidence_threshold_ = 0.35f;
};

// One toy box of a frame.
struct SegmentObject {
  int class_id = 1;
  cv::Rect box;
};

class SegementYoloV11 {
public:
  // Throws when the model cannot be read or compiled, or when its input is not
  // input_size x input_size or its output not [1, C >= 6, N].
  SegementYoloV11(std::string model_path, int input_size, float score_threshold, float nms_threshold);
  SegementYoloV11(const SegementYoloV11 &) = delete;
  SegementYoloV11 &operator=(const SegementYoloV11 &) = delete;

  // frame: 8-bit BGR, never written. Returns the class-1 boxes left after suppression over
  // both classes, highest score first.
  std::vector<SegmentObject> infer(cv::Mat frame) const;

private:
  int input_size_;
  float score_threshold_;
  float nms_threshold_;
  ov::CompiledModel compiled_model_;
};

// Overlap of two integer rectangles as the suppression uses it: intersection over union,
// 1 when both areas are zero.
float rectOverlap(const cv::Rect &a, const cv::Rect &b);

// Greedy non-maximum suppression over integer rectangles: indices receives the kept positions
// of bboxes, highest score first. Raises cv::Exception (-215) when the sizes differ or a
// threshold is negative.
void NMSBoxes(const std::vector<cv::Rect> &bboxes, const std::vector<float> &scores, float score_threshold,
              float nms_threshold, std::vector<int> &indices, float eta = 1.f, int top_k = 0);

void NMSFast_(const std::vector<cv::Rect> &bboxes, const std::vector<float> &scores, float score_threshold,
              float nms_threshold, float eta, int top_k, std::vector<int> &indices,
              float (*computeOverlap)(const cv::Rect &, const cv::Rect &),
              int limit = std::numeric_limits<int>::max());

class KEYPOINTS_OPENVINO {
public:
  // Throws when the model cannot be read or compiled, or when it gives fewer than 136 values.
  KEYPOINTS_OPENVINO(std::string model_path, int input_size);
  KEYPOINTS_OPENVINO(const KEYPOINTS_OPENVINO &) = delete;
  KEYPOINTS_OPENVINO &operator=(const KEYPOINTS_OPENVINO &) = delete;

  // crop: 8-bit BGR, never written; stretched to the input size. Returns every output value
  // in order: x0, y0, x1, y1, ... as fractions of the crop's width and height.
  std::vector<float> infer(cv::Mat crop) const;

private:
  int input_size_;
  ov::CompiledModel compiled_model_;
};
