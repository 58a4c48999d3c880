// Gesture of one hand from the bend of its five fingers.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

namespace GoogleMediapipeHandTrackingDetect {

class HandGestureRecognition {
public:
  virtual ~HandGestureRecognition() {}

  // Gesture id (-1 or 1-9) of a hand given as 21 landmark points in model order; -1 for any
  // other number of points.
  int Recognize(const std::vector<cv::Point2f> &points) const;

  // Angle between a and b in degrees; NaN for a zero-length vector.
  float VectorAngle(const cv::Point2f &a, const cv::Point2f &b) const;

  // The row test alone: thumb, index, middle, ring and little-finger angles in degrees.
  static int Classify(float thumb, float index, float middle, float ring, float little);
};

} // namespace GoogleMediapipeHandTrackingDetect
