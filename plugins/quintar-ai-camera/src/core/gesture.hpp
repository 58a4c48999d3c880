#pragma once
// The plug-in's own classifier of twelve hand gestures over the 21 hand landmarks (frame
// pixels, y growing downwards). Only an upright hand seen roughly from the front is classified.

#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

namespace MediapipeHand {

// Ids of the gestures (1-12) and -1 for none.
enum GestureId : int {
  kGestureNone = -1,
  kGestureOne = 1,
  kGestureTwo = 2,
  kGestureThree = 3,
  kGestureFour = 4,
  kGestureFive = 5,
  kGestureSix = 6,
  kGestureThumbUp = 7,
  kGestureOk = 8,
  kGestureFist = 9,
  kGestureYeah = 10,
  kGestureRock = 11,
  kGestureSpiderman = 12,
};

inline constexpr char kUnknownGesture[] = "unknown";

// Degrees between two vectors; NaN when either has zero length.
float VectorAngle(cv::Point2f a, cv::Point2f b);
float PointDistance(cv::Point2f a, cv::Point2f b);
// The id of the first gesture rule that fits, -1 when none does or the list is not 21 points.
int ClassifyGesture(const std::vector<cv::Point2f> &points);
// "One" ... "Spiderman" for 1-12, "unknown" otherwise.
std::string GestureName(int id);

} // namespace MediapipeHand
